#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

// Who could have put an app bundle where it lies. A menu entry runs a bundle as the user who
// clicks it, so a bundle that another local user could have planted or changed (a shared
// applications folder) must not get one on its word alone.
namespace BundleOwnership {

// True when the bundle folder, its Contents, Contents/MacOS, Info.plist and the executable are
// real files or folders owned by the current user or by root, and none is writable by its group
// or by others. In a folder the administrators share (see sharedGroup) the shape its placement
// gives is accepted too: each of them owned by the current user, root or a member of the
// folder's group, of that group, writable by that group and nobody else. The folder that holds
// the bundle and every folder above it must keep others from renaming it: owned by root or the
// current user, and writable by nobody else unless sticky (the shared folder's group aside).
bool isOwnedSafely(const QString &bundlePath, const QString &executable);

// The group of a folder that a group of administrators shares, as the package makes
// /Applications (root:sudo 2775): a real folder owned by root or the current user, with the
// set-group-id bit, writable by its group and not by others. Nothing for any other folder.
std::optional<gid_t> sharedGroup(const QString &folder);

// Hands a bundle that is about to be placed into a shared folder to that folder's group: every
// file and folder of the current user's gets the group, every folder group write, so that any
// member can replace, roll back or remove it. Entries of another owner must have that shape
// already. False when some entry cannot be given it.
bool shareWithGroup(const QString &bundlePath, gid_t group);

// Changes whenever any of those files is replaced, changed in place, renamed or handed to
// another owner (device, inode, change time, owner and mode of each, or that it is missing).
// Without an executable, the bundle's other files alone.
QByteArray fingerprint(const QString &bundlePath, const QString &executable = QString());

} // namespace BundleOwnership
