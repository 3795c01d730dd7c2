#pragma once

#include <QString>

// Moving folders the way placement needs it: a rename where possible, otherwise a copy that keeps
// symlinks, modes and times, made under a hidden name and renamed into place at the end.
namespace FileMoves {

// Moves `from` to `to` (which must not exist). Returns 0 or an errno value; on failure nothing
// is left at `to` and `from` is unchanged.
int move(const QString &from, const QString &to);
// Swaps two existing paths atomically; returns 0, or an errno value (EINVAL/ENOSYS when the
// filesystem cannot exchange).
int exchange(const QString &a, const QString &b);
// A hidden name in the same folder as `path`, not in use.
QString hiddenSibling(const QString &path, const QString &purpose);
// Removes a file or folder tree; symlinks are removed, never followed, also when a folder is
// swapped for a link during the walk. True when nothing is left (or nothing was there).
bool removeTree(const QString &path);
// Creates the folder and the missing folders above it (mode 0777 less the umask, like mkdir -p).
// Returns 0, or the errno value of the first folder that could not be created, whose path goes
// to `failedAt` so that the failure can name it.
int makeFolders(const QString &path, QString *failedAt = nullptr);

} // namespace FileMoves
