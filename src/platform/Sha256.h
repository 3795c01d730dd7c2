#pragma once

#include <QByteArray>
#include <QString>

// SHA-256: files and data in pieces through OpenSSL (Sha256Stream.cpp), data in memory through Qt.
namespace Sha256 {
QByteArray ofData(const QByteArray &data);
// The digest of a file, hashed in one pass over its mapping; throws a PlatformError when the
// file cannot be read.
QByteArray ofFile(const QString &path);
QString hex(const QByteArray &digest);

// The digest of data that arrives in pieces.
class Running {
public:
    Running();
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    void add(QByteArrayView data);
    QByteArray result();

private:
    void *m_context;
};
} // namespace Sha256
