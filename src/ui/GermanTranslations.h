#pragma once

// Qt's own German texts for its controls, dialogs and key names ("Strg+Q"), whatever the
// session's language: every other text of the toolbox is German too.
namespace GermanTranslations {
// Installs the translations on the running application and makes German the default locale
// (dates and numbers in Qt's dialogs). Where the session speaks another language, Qt's own
// dialogs replace the desktop's, which would speak that one. False when the translations are
// not installed.
bool install();
} // namespace GermanTranslations
