#pragma once

#include <QString>
#include <optional>

// The archive of each entry's installed version, kept after a verified install or update so that
// the next update can take its unchanged files from it and download only what changed. One per
// entry in "archives/" in the cache folder (0700), each 0600, named by a hash of the id, with the
// digest it was installed with beside it.
namespace KeptArchives {

struct Kept {
    QString path;
    // The SHA-256 the catalogue gave when this archive was installed.
    QString sha256;
};

// The entry's kept archive, when there is one with its digest.
std::optional<Kept> find(const QString &id);
// Keeps the checked archive (moved, or copied where it lies on another filesystem) as the entry's,
// replacing the one before; false when it could not be kept (nothing is left half-written).
bool keep(const QString &id, const QString &archive, const QString &sha256);
// Removes the entry's kept archive, or every kept archive.
void remove(const QString &id);
void removeAll();
// Bytes the kept archives take.
qint64 diskUsage();

} // namespace KeptArchives
