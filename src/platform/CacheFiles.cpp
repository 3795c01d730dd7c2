/*
 * Keeps named cache files in one per-user folder, which is looked up and created again on each
 * access.
 */
#include "platform/CacheFiles.h"

#include "BuildConfig.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QString CacheFiles::folder() {
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' +
                   BuildConfig::bundleId();
    QDir().mkpath(path);
    return path;
}

QString CacheFiles::privateFolder(const QString &name) {
    QString path = folder() + u'/' + name;
    QDir().mkpath(path);
    // Set on every call, because mkpath leaves the mode of an existing folder alone.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

std::optional<QByteArray> CacheFiles::read(const QString &name) {
    QFile file(folder() + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so this check keeps a partial file from passing
    // as whole. An empty file gives empty bytes, not nothing.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

void CacheFiles::write(const QString &name, const QByteArray &bytes) {
    AtomicFile::write(folder() + u'/' + name, bytes);
}
