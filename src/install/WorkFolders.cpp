#include "install/WorkFolders.h"

#include "BuildConfig.h"
#include "platform/CacheFiles.h"
#include "platform/Errors.h"
#include "platform/FileLock.h"
#include "platform/FileMoves.h"
#include "platform/PlainNames.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace WorkFolders {
namespace {
const QString prefix = u"QuenlorToolbox-"_s;

// True when the path is a real folder (not a link) of the current user.
bool isOwnFolder(const QString &path, struct stat &info) {
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid();
}

// True when the path is a real folder of the current user with mode 0700; with `fix`, a folder of
// ours with another mode is set to 0700 first.
bool isPrivate(const QString &path, bool fix) {
    struct stat info {};
    if (!isOwnFolder(path, info))
        return false;
    if ((info.st_mode & 07777) == 0700)
        return true;
    return fix && chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

// Makes `path` (whose parent must exist) a private folder, or says why not.
bool makePrivate(const QString &path) {
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    return isPrivate(path, true);
}

QString environmentPath(const char *name) {
    QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}
} // namespace

QString base() {
    // The cache folder lies on the same filesystem as the user's applications in most set-ups,
    // so placement renames instead of copying, and it has room for large downloads.
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache)) {
        QString own = cache + u'/' + BuildConfig::bundleId();
        if (makePrivate(own) && makePrivate(own + u"/work"_s))
            return own + u"/work"_s;
    }
    QString runtime = environmentPath("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivate(runtime, false)) {
        QString own = runtime + u'/' + BuildConfig::bundleId();
        if (makePrivate(own))
            return own;
    }
    QString temp = QDir::tempPath() + u"/quenlor-toolbox-"_s + QString::number(geteuid());
    return makePrivate(temp) ? temp : QString();
}

QString newPath() {
    QString folder = base();
    if (folder.isEmpty())
        return QString();
    return folder + u'/' + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void create(const QString &path) {
    if (path.isEmpty())
        throw PlatformError(u"Es gibt keinen privaten Arbeitsordner für die Installation."_s);
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 || !isPrivate(path, false))
        throw PlatformError(u"Der Arbeitsordner „"_s + path + u"“ konnte nicht angelegt werden."_s);
}

QString createPrivateFile(const QString &folder, const QString &name) {
    QString path = folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw PlatformError(u"Die Datei „"_s + path + u"“ konnte nicht angelegt werden."_s);
    return path;
}

void removeStale() {
    QString folder = base();
    if (folder.isEmpty())
        return;
    const auto names =
        QDir(folder).entryList({prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        QString path = folder + u'/' + name;
        // A folder without its lock file yet may belong to an install that is just starting.
        struct stat info {};
        if (!isOwnFolder(path, info) || !QFile::exists(path + u"/.lock"_s))
            continue;
        if (auto lock = FileLock::tryLock(path + u"/.lock"_s))
            FileMoves::removeTree(path);
    }
}

QString destinationLockPath(const QString &destination) {
    QString folder = CacheFiles::folder() + u"/locks"_s;
    QDir().mkpath(folder);
    return PlainNames::childPath(
        folder, Sha256::hex(Sha256::ofData(QDir::cleanPath(destination).toUtf8())).left(32) + u".lock"_s);
}

} // namespace WorkFolders
