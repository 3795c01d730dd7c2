#pragma once

// Qt's own German texts for its controls, dialogs and key names ("Strg+Q"), whatever the
// session's language: every other text of the toolbox is German too.
namespace GermanTranslations {
// Makes Qt take German as the system's locale, which its dialogs use for dates, sizes and
// numbers (the folder dialog's "Änderungsdatum"), while the C library and the programs the
// toolbox starts keep the session's. Call first, before anything of Qt runs (setting the controls'
// style already reads it): Qt reads the system's locale once.
void prepareSystemLocale();
// True when the session itself speaks German (known once prepareSystemLocale ran; until then
// Qt's system locale).
bool sessionIsGerman();
// Installs the translations on the running application and makes German the default locale
// (dates and numbers in Qt's dialogs). Where the session speaks another language, Qt's own
// dialogs replace the desktop's, which would speak that one. False when the translations are
// not installed.
bool install();
} // namespace GermanTranslations
