#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Writing a whole small file at once: the new content goes to a file beside it and takes the old
// one's place in one rename, so a reader sees the old file or the new one, never half of either.
// Streaming writers (downloads) keep their own files.
namespace AtomicFile {

// Writes `bytes` to `path`. With `mode`, the file gets exactly those permissions whatever the
// umask; without, those a new file gets. Nothing on success, else the reason in German.
std::optional<QString> write(const QString &path, const QByteArray &bytes,
                             std::optional<QFileDevice::Permissions> mode = std::nullopt);

} // namespace AtomicFile
