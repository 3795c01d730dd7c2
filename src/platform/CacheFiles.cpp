/*
 * Keeps small files by name in one folder per user. read and write take the path from folder(),
 * which creates it, so nothing has to be set up first.
 */
#include "platform/CacheFiles.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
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
    // Set on every call, because mkpath leaves the mode to the umask and does not touch a folder
    // that already exists.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

std::optional<QByteArray> CacheFiles::read(const QString &name) {
    QFile file(folder() + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error; this check keeps a partial file from passing
    // as whole.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

void CacheFiles::write(const QString &name, const QByteArray &bytes) {
    QSaveFile file(folder() + u'/' + name);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}
