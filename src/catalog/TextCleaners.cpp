/*
 * Turns release notes in HTML or Markdown into plain text with line breaks and bullet signs. Both
 * cleaners run a fixed list of rewrites, drop blanks at line ends, shorten runs of empty lines and
 * return nothing when no text is left. The order of the steps matters, because later patterns work
 * on what earlier ones produced.
 */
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

// Blanks (spaces, tabs, no-break spaces, carriage returns) at the ends of each line go, so that a
// line of only blanks is an empty line; in HTML the leading ones are the source's indentation.
QString trimLines(const QString &text, bool leadingToo) {
    static const QRegularExpression trailing(u"[ \\t\u00a0\r]+$"_s, QRegularExpression::MultilineOption);
    static const QRegularExpression both(u"^[ \\t\u00a0\r]+|[ \\t\u00a0\r]+$"_s,
                                         QRegularExpression::MultilineOption);
    QString result = text;
    result.replace(leadingToo ? both : trailing, QString());
    return result;
}

// The rewrites run in list order, each on the result of the one before.
QString applyAll(QString text, const std::vector<Rewrite> &rewrites) {
    for (const auto &rewrite : rewrites)
        text.replace(rewrite.pattern, rewrite.replacement);
    return text;
}
} // namespace

std::optional<QString> AppcastInfo::plainText(const QString &html) {
    // List items and line-ending tags must be rewritten before the last pattern removes the tags
    // that remain. "<ul><li>A</li><li>B</li></ul>" becomes a line break, "• A", two line breaks,
    // "• B" and a line break; the later steps make two lines of it.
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
    static const QRegularExpression blankLines(u"\\n\\n+"_s);

    QString text = applyAll(html, tags);
    // Entities are decoded after the tags are gone, so "&lt;b&gt;" ends up as the visible text
    // "<b>" and is not removed as a tag.
    for (const auto &[entity, character] : entities)
        text.replace(entity, character);
    // Blanks go first, since a line holding a single space would otherwise separate two line
    // breaks and hide them from blankLines.
    text = trimLines(text, true);
    text.replace(blankLines, u"\n"_s);
    return nonEmpty(text);
}

std::optional<QString> AppcastInfo::markdownText(const QString &markdown) {
    // "\\1" puts back the captured text: "**Neu**" becomes "Neu", and a link keeps its label and
    // loses its target.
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
    static const QRegularExpression blankRuns(u"\\n\\n\\n+"_s);
    // Leading blanks stay at this point; the bullet pattern takes the indentation of list items
    // itself.
    QString text = applyAll(trimLines(markdown, false), rewrites);
    // Several blank lines read as one.
    text.replace(blankRuns, u"\n\n"_s);
    return nonEmpty(text);
}
