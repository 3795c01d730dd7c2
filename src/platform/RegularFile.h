#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

// Reading files that others may have placed (a mirror folder, a shared applications folder):
// a FIFO or a device in their place would block the reading thread for ever, so files are opened
// without blocking and accepted only when they are regular files.
namespace RegularFile {

enum class Links { followed, refused };

// Opens `file` read-only on `path` when it is a regular file (a link at `path` followed or
// refused); throws a PlatformError worded in German otherwise. The QFile owns the descriptor.
void open(QFile &file, const QString &path, Links links = Links::followed);

// The whole content of a small regular file at `path` (a link followed), read with one open and
// no more calls than it takes: nothing when it is missing, unreadable, not a regular file or
// larger than `limit` bytes. A file that grows while it is read gives at most `limit` + 1 bytes.
std::optional<QByteArray> readSmall(const QString &path, qint64 limit);

} // namespace RegularFile
