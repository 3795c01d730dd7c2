/*
 * Replaces character by character in a copy, so the result has the same length as the input.
 */
#include "app/TerminalText.h"

namespace TerminalText {

QString clean(const QString &text) {
    QString result = text;
    for (QChar &c : result) {
        char16_t code = c.unicode();
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
            c = QChar(0xfffd);
    }
    return result;
}

} // namespace TerminalText
