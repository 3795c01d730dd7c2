#pragma once

// Qt's own German texts for its controls, dialogs and key names ("Strg+Q"), whatever the
// session's language: every other text of the toolbox is German too.
namespace GermanTranslations {
// Installs the translations on the running application; false when they are not installed.
bool install();
} // namespace GermanTranslations
