#pragma once

#include <QByteArray>
#include <QString>

// Who could have put an app bundle where it lies. A menu entry runs a bundle as the user who
// clicks it, so a bundle that another local user could have planted or changed (a shared
// applications folder) must not get one on its word alone.
namespace BundleOwnership {

// True when the bundle folder, its Contents, Contents/MacOS, Info.plist and the executable are
// real files or folders owned by the current user or by root, and none is writable by its group
// or by others.
bool isOwnedSafely(const QString &bundlePath, const QString &executable);

// Changes whenever any of those files is replaced, changed in place, renamed or handed to
// another owner (device, inode, change time, owner and mode of each, or that it is missing).
// Without an executable, the bundle's other files alone.
QByteArray fingerprint(const QString &bundlePath, const QString &executable = QString());

} // namespace BundleOwnership
