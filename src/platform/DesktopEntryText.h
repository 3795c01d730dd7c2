#pragma once

#include <QString>

// The value rules of freedesktop desktop entries: string escapes and the quoting of Exec lines.
namespace DesktopEntryText {

// True when the text holds no control character: line breaks and the like have no safe place in
// a file name, an Exec argument or a one-line value.
bool isSingleLine(const QString &text);

// A string value: each backslash doubled, so that the reader's escapes give the text back.
QString escaped(const QString &value);

// One argument of an Exec line: in double quotes, with double quote, backtick, dollar sign and
// backslash preceded by a backslash and percent signs doubled, and then escaped as a string value
// (a literal backslash becomes four backslashes in the file).
QString execArgument(const QString &argument);

} // namespace DesktopEntryText
