/*
 * Checks and encodes text for desktop entries; execArgument quotes first and then passes its
 * result through escaped.
 */
#include "platform/DesktopEntryText.h"

using namespace Qt::StringLiterals;

namespace DesktopEntryText {

bool isSingleLine(const QString &text) {
    for (QChar c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return false;
    return true;
}

QString escaped(const QString &value) {
    QString result = value;
    result.replace(u"\\"_s, u"\\\\"_s);
    return result;
}

QString execArgument(const QString &argument) {
    QString quoted;
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u"%"_s, u"%%"_s);
    // Escaping comes last to double the backslashes added above: a$b becomes "a\$b", then "a\\$b"
    // in the file.
    return escaped(u'"' + quoted + u'"');
}

} // namespace DesktopEntryText
