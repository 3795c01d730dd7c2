/*
 * Decides which outside names may become part of a path. The checks only look at the text and
 * never touch the disk; the path builder accepts what either the plain or the hash check passes
 * and throws otherwise.
 */
#include "platform/PlainNames.h"

#include "platform/Errors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace PlainNames {

bool isPlain(QStringView name) {
    // The size counts UTF-16 units, so a letter stored as a surrogate pair uses up two of the 64.
    if (name.isEmpty() || name.size() > maximumLength || name.startsWith(u'.') || name.startsWith(u'-') ||
        name.contains(u".."))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        QChar c = name.at(i);
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-')
            continue;
        // Any other ASCII character ends here, such as "/", a space or an upper-case letter.
        if (c.unicode() < 0x80)
            return false;
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, name.at(i + 1));
            ++i;
        } else if (c.isSurrogate()) {
            // Half a surrogate pair is no character.
            return false;
        }
        // Letters and digits beyond ASCII, as the catalogue-id rule keeps them; no upper case, so
        // that two names never differ only by case on a folding file system.
        if (!QChar::isLetterOrNumber(code) || QChar::isUpper(code) || QChar::isTitleCase(code))
            return false;
    }
    return true;
}

bool isHash(QStringView name) {
    qsizetype digits = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        QChar c = name.at(i);
        // A hyphen must stand between two digits: "ab--cd" and "-abcd" fail.
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))
            ++digits;
        else if (c != u'-' || i == 0 || i + 1 == name.size() || name.at(i - 1) == u'-')
            return false;
    }
    // Hyphens are not counted, so a UUID of 36 characters has 32 digits.
    return digits >= 8 && digits <= 64;
}

bool isBundleName(QStringView name) {
    if (name.isEmpty() || name.size() > 200 || name.startsWith(u'.'))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        // Format characters are invisible or change the reading direction, so a name could look
        // different from what it is.
        return c == u'/' || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
               c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
    });
}

QString childPath(const QString &folder, const QString &name) {
    // The hash check matters for texts too long to be plain, such as 64 digits with hyphens.
    if (!isPlain(name) && !isHash(name))
        throw ToolboxError(u"Ein Name aus dem Katalog ist ungültig und wurde nicht verwendet."_s);
    return folder + u'/' + name;
}

} // namespace PlainNames
