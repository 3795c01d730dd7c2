#pragma once

#include <QByteArray>
#include <QString>

// SHA-256: files through OpenSSL over their mapping, small data through Qt.
namespace Sha256 {
QByteArray ofData(const QByteArray &data);
// The digest of a file, hashed in one pass over its mapping; throws a PlatformError when the
// file cannot be read.
QByteArray ofFile(const QString &path);
QString hex(const QByteArray &digest);
} // namespace Sha256
