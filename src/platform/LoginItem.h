#pragma once

#include <QString>
#include <optional>

// Starting the toolbox at login: an XDG autostart entry named after the bundle identifier.
namespace LoginItem {
// $XDG_CONFIG_HOME/autostart/<bundle id>.desktop
QString entryPath();
// The entry exists and is not hidden.
bool isEnabled();
// Writes the entry that starts the executable; a German description when that fails.
std::optional<QString> enable(const QString &executable);
// Removes the entry; a German description when that fails.
std::optional<QString> disable();
// The executable quoted for an Exec line of a desktop entry.
QString quotedExec(const QString &executable);
} // namespace LoginItem
