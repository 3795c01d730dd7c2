#pragma once

#include <QString>

// Text that the command line prints for people: names, ids, versions and messages come from feeds,
// answers and bundles, and a control character in them would drive the terminal (move the cursor,
// set the title, write the clipboard, fake a line). Every such text passes through here on its way
// to a terminal; JSON output needs none of it, its writer escapes them.
namespace TerminalText {

// The text with every control character (C0 including tab, CR and LF, DEL and C1) replaced by a
// visible U+FFFD, so that it stays one field on one line.
QString clean(const QString &text);

} // namespace TerminalText
