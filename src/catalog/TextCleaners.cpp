#include "catalog/AppcastInfo.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
struct Rewrite {
    QRegularExpression pattern;
    QString replacement;
};

// Trims white space and line breaks; nothing when no text is left.
std::optional<QString> nonEmpty(const QString &text) {
    QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

QString applyAll(QString text, const std::vector<Rewrite> &rewrites) {
    for (const auto &rewrite : rewrites)
        text.replace(rewrite.pattern, rewrite.replacement);
    return text;
}
} // namespace

std::optional<QString> AppcastInfo::plainText(const QString &html) {
    static const std::vector<Rewrite> tags{
        {QRegularExpression(u"<li[^>]*>"_s, QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption),
         u"\n\u2022 "_s},
        {QRegularExpression(u"<br\\s*/?>|</p>|</h\\d>|</li>"_s,
                            QRegularExpression::CaseInsensitiveOption |
                                QRegularExpression::UseUnicodePropertiesOption),
         u"\n"_s},
        {QRegularExpression(u"<[^>]+>"_s), QString()},
    };
    static const std::vector<std::pair<QString, QString>> entities{
        {u"&amp;"_s, u"&"_s},   {u"&lt;"_s, u"<"_s},  {u"&gt;"_s, u">"_s},
        {u"&quot;"_s, u"\""_s}, {u"&#39;"_s, u"'"_s}, {u"&nbsp;"_s, u" "_s},
    };
    static const QRegularExpression blankLines(u"\\n[ \\t]*\\n+"_s);

    QString text = applyAll(html, tags);
    for (const auto &[entity, character] : entities)
        text.replace(entity, character);
    text.replace(blankLines, u"\n"_s);
    return nonEmpty(text);
}

std::optional<QString> AppcastInfo::markdownText(const QString &markdown) {
    static const std::vector<Rewrite> rewrites{
        {QRegularExpression(u"^#{1,6}\\s*"_s, QRegularExpression::MultilineOption |
                                                  QRegularExpression::UseUnicodePropertiesOption),
         QString()},
        {QRegularExpression(u"\\*\\*([^*]+)\\*\\*"_s), u"\\1"_s},
        {QRegularExpression(u"^\\s*[-*]\\s+"_s, QRegularExpression::MultilineOption |
                                                    QRegularExpression::UseUnicodePropertiesOption),
         u"\u2022 "_s},
        {QRegularExpression(u"\\[([^\\]]+)\\]\\([^)]+\\)"_s), u"\\1"_s},
    };
    return nonEmpty(applyAll(markdown, rewrites));
}
