#pragma once

#include <QFile>
#include <QString>

// Reading files that others may have placed (a mirror folder, a shared applications folder):
// a FIFO or a device in their place would block the reading thread for ever, so files are opened
// without blocking and accepted only when they are regular files.
namespace RegularFile {

enum class Links { followed, refused };

// Opens `file` read-only on `path` when it is a regular file (a link at `path` followed or
// refused); throws a PlatformError worded in German otherwise. The QFile owns the descriptor.
void open(QFile &file, const QString &path, Links links = Links::followed);

} // namespace RegularFile
