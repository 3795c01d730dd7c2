#include "platform/BundleOwnership.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace BundleOwnership {

namespace {
QStringList partsOf(const QString &bundlePath, const QString &executable) {
    return {bundlePath,
            bundlePath + u"/Contents"_s,
            bundlePath + u"/Contents/MacOS"_s,
            bundlePath + u"/Contents/Info.plist"_s,
            executable,
            bundlePath + u"/Contents/_CodeSignature/CodeResources"_s};
}

// True when the user belongs to the group, as primary group or as a listed member.
bool isMember(uid_t user, gid_t group) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{}, *found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    if (found->pw_gid == group)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(size_t(count));
    return std::find(groups.cbegin(), groups.cend(), group) != groups.cend();
}

// Owner and modes a part of a bundle may have: the current user's or root's, writable by nobody
// else; in a shared folder also a member's, of the folder's group, writable by that group.
bool hasSafeShape(const struct stat &info, std::optional<gid_t> shared) {
    const uid_t me = ::geteuid();
    if (info.st_mode & S_IWOTH)
        return false;
    bool ownerTrusted = info.st_uid == me || info.st_uid == 0;
    if (ownerTrusted && !(info.st_mode & S_IWGRP))
        return true;
    return shared && info.st_gid == *shared && (ownerTrusted || isMember(info.st_uid, *shared));
}
// True when nobody but the current user, root and, in a shared folder, the administrators could
// rename or replace what lies in `folder`: it and every folder above it (links resolved) is owned
// by root or the current user and writable by nobody else (the current user's own group aside),
// unless its sticky bit keeps others from renaming what they do not own. Without this a bundle of
// the user's own in a folder anyone can write could be moved aside and replaced by another's.
bool folderChainIsSafe(const QString &folder, std::optional<gid_t> shared) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    const uid_t me = ::geteuid();
    const gid_t myGroup = ::getegid();
    QString path = canonical;
    for (bool holder = true;; holder = false) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        const bool sticky = info.st_mode & S_ISVTX;
        if (info.st_uid != 0 && info.st_uid != me)
            return false;
        if ((info.st_mode & S_IWOTH) && !sticky)
            return false;
        const bool groupTrusted = info.st_gid == myGroup || (holder && shared && info.st_gid == *shared);
        if ((info.st_mode & S_IWGRP) && !sticky && !groupTrusted)
            return false;
        if (path == u"/"_s)
            return true;
        path = QFileInfo(path).path();
    }
}
} // namespace

std::optional<gid_t> sharedGroup(const QString &folder) {
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return std::nullopt;
    if (!(info.st_mode & S_ISGID) || !(info.st_mode & S_IWGRP) || (info.st_mode & S_IWOTH))
        return std::nullopt;
    return info.st_gid;
}

bool shareWithGroup(const QString &bundlePath, gid_t group) {
    namespace fs = std::filesystem;
    const uid_t me = ::geteuid();
    auto share = [&](const fs::path &path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return false;
        if (S_ISLNK(info.st_mode))
            return true;
        if (info.st_uid == me && info.st_gid != group && ::lchown(path.c_str(), uid_t(-1), group) != 0)
            return false;
        mode_t wanted = S_ISDIR(info.st_mode) ? ((info.st_mode & 07777) | S_IWGRP) : (info.st_mode & 07777);
        // Changing the group may have cleared set-id bits; the mode is set again either way.
        if (info.st_uid == me && ::chmod(path.c_str(), wanted) != 0)
            return false;
        if (::lstat(path.c_str(), &info) != 0)
            return false;
        return info.st_gid == group && (!S_ISDIR(info.st_mode) || (info.st_mode & S_IWGRP));
    };
    fs::path top(QFile::encodeName(bundlePath).toStdString());
    if (!share(top))
        return false;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(top, error)))
        return !error;
    for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error))
        if (!share(it->path()))
            return false;
    return !error;
}

bool isOwnedSafely(const QString &bundlePath, const QString &executable) {
    const QString folder = QFileInfo(bundlePath).absolutePath();
    const std::optional<gid_t> shared = sharedGroup(folder);
    if (!folderChainIsSafe(folder, shared))
        return false;
    const QStringList parts = partsOf(bundlePath, executable);
    // The signature's files need not exist; the others must.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        struct stat info {};
        if (::lstat(QFile::encodeName(parts.at(i)).constData(), &info) != 0) {
            if (i == parts.size() - 1)
                continue;
            return false;
        }
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
            return false;
        if (!hasSafeShape(info, shared))
            return false;
    }
    return true;
}

QByteArray fingerprint(const QString &bundlePath, const QString &executable) {
    QByteArray print;
    for (const QString &part : partsOf(bundlePath, executable)) {
        if (part.isEmpty())
            continue;
        struct stat info {};
        if (::lstat(QFile::encodeName(part).constData(), &info) != 0) {
            // The mark keeps a missing file's place, so its later appearance changes the print.
            print += "-;";
            continue;
        }
        // The change time also moves when a file's modification time is set back by hand.
        print += QByteArray::number(qulonglong(info.st_dev)) + ':' +
                 QByteArray::number(qulonglong(info.st_ino)) + ':' +
                 QByteArray::number(qlonglong(info.st_ctim.tv_sec)) + '.' +
                 QByteArray::number(qlonglong(info.st_ctim.tv_nsec)) + ':' +
                 QByteArray::number(qulonglong(info.st_uid)) + ':' +
                 QByteArray::number(qulonglong(info.st_mode)) + ';';
    }
    return print;
}

} // namespace BundleOwnership
