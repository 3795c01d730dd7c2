#pragma once

#include <QString>

// The private work folders of installs, "QuenlorToolbox-<UUID>" in the temporary folder. Each
// holds a lock for as long as its install runs, so that a later start can tell the folders of
// crashed runs from those of installs still running in another toolbox process.
namespace WorkFolders {

// A fresh, not yet created work folder path.
QString newPath();
// Removes the work folders whose lock nobody holds.
void removeStale();
// Where the lock of a destination lives: one file per destination path in the cache folder.
QString destinationLockPath(const QString &destination);

} // namespace WorkFolders
