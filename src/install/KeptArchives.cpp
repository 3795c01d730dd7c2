/*
 * Stores a ZIP and a digest file for each id under one hashed base name, and counts them as a kept
 * archive only as a pair. keep() writes the digest last and remove() deletes it first, so stopping
 * in between leaves at most a ZIP that find() ignores and the next keep() clears away. Nothing is
 * cached in memory.
 */
#include "install/KeptArchives.h"

#include "platform/AtomicFile.h"
#include "platform/CacheFiles.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace KeptArchives {

namespace {
QString folder() {
    return CacheFiles::privateFolder(u"archives"_s);
}

// The id is feed text: only its hash names the files.
QString base(const QString &id) {
    return folder() + u'/' + Sha256::hex(Sha256::ofData(id.toUtf8())).left(40);
}
} // namespace

std::optional<Kept> find(const QString &id) {
    QString at = base(id);
    QFile digest(at + u".sha256"_s);
    if (!QFileInfo(at + u".zip"_s).isFile() || !digest.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the length is checked: a digest file cut short gives fewer than 64 characters and
    // counts as no kept archive.
    QString sha256 = QString::fromLatin1(digest.read(64)).trimmed().toLower();
    if (sha256.size() != 64)
        return std::nullopt;
    return Kept{at + u".zip"_s, sha256};
}

bool keep(const QString &id, const QString &archive, const QString &sha256) {
    QString at = base(id);
    // The old pair has to go first: QFile::rename and QFile::copy refuse an existing target, and
    // an old digest must not end up beside a new ZIP.
    remove(id);
    QString target = at + u".zip"_s;
    if (!QFile::rename(archive, target) && !QFile::copy(archive, target)) {
        QFile::remove(target);
        return false;
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    // The digest goes last: an archive without it is never used.
    QByteArray digest = sha256.toLower().toLatin1();
    // AtomicFile::write returns something truthy on failure, so either condition takes the ZIP
    // away again.
    if (digest.size() != 64 ||
        AtomicFile::write(at + u".sha256"_s, digest, QFile::ReadOwner | QFile::WriteOwner)) {
        QFile::remove(target);
        return false;
    }
    return true;
}

void remove(const QString &id) {
    QString at = base(id);
    QFile::remove(at + u".sha256"_s);
    QFile::remove(at + u".zip"_s);
}

void removeAll() {
    QDir(folder()).removeRecursively();
}

qint64 diskUsage() {
    qint64 bytes = 0;
    QDirIterator it(folder(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

} // namespace KeptArchives
