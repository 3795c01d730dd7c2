#pragma once

#include <QString>

// The private work folders of installs, "QuenlorToolbox-<UUID>" inside a folder of our own that
// only the current user can enter (0700): the cache folder's "work", else one in the runtime
// folder, else one in the temporary folder. Each work folder holds a lock for as long as its
// install runs, so that a later start can tell the folders of crashed runs from those of installs
// still running in another toolbox process.
namespace WorkFolders {

// The private folder that holds the work folders, made and checked on every call: a real folder
// (not a link) owned by the current user with mode 0700. Empty when no candidate qualifies.
QString base();
// A fresh, not yet created work folder path; empty when there is no private folder.
QString newPath();
// Creates the work folder with mode 0700; throws a PlatformError with a German text.
void create(const QString &path);
// Creates an empty file readable and writable by the current user only (0600) and returns its path.
QString createPrivateFile(const QString &folder, const QString &name);
// Removes the work folders whose lock nobody holds. Only real folders of the current user inside
// the private folder are touched, and the removal never follows links.
void removeStale();
// Where the lock of a destination lives: one file per destination path in the cache folder.
QString destinationLockPath(const QString &destination);

} // namespace WorkFolders
