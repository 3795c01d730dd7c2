#include "install/WorkFolders.h"

#include "platform/FileLock.h"
#include "platform/Sha256.h"
#include "store/CacheFiles.h"

#include <QDir>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace WorkFolders {

QString newPath() {
    return QDir::tempPath() + u"/QuenlorToolbox-"_s +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void removeStale() {
    QDir temp(QDir::tempPath());
    const auto names =
        temp.entryList({u"QuenlorToolbox-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        QString path = temp.filePath(name);
        // A folder without its lock file yet may belong to an install that is just starting.
        if (!QFile::exists(path + u"/.lock"_s))
            continue;
        if (auto lock = FileLock::tryLock(path + u"/.lock"_s))
            QDir(path).removeRecursively();
    }
}

QString destinationLockPath(const QString &destination) {
    QString folder = CacheFiles::folder() + u"/locks"_s;
    QDir().mkpath(folder);
    return folder + u'/' + Sha256::hex(Sha256::ofData(QDir::cleanPath(destination).toUtf8())).left(32) +
           u".lock"_s;
}

} // namespace WorkFolders
