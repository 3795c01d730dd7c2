#include "platform/FileMoves.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace FileMoves {
namespace {
std::string native(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

// Copies one tree entry by entry; times are set afterwards, folders last, so that writing into
// a folder does not change its time again.
int copyTree(const fs::path &from, const fs::path &to) {
    std::error_code error;
    std::vector<std::pair<fs::path, fs::path>> copied;
    auto copyOne = [&](const fs::path &source, const fs::path &target) -> int {
        fs::file_status status = fs::symlink_status(source, error);
        if (error)
            return error.value();
        if (fs::is_symlink(status))
            fs::copy_symlink(source, target, error);
        else if (fs::is_directory(status))
            fs::create_directory(target, error);
        else if (fs::is_regular_file(status))
            fs::copy_file(source, target, error);
        else
            return EINVAL;
        if (error)
            return error.value();
        if (!fs::is_symlink(status))
            fs::permissions(target, status.permissions(), error);
        copied.emplace_back(source, target);
        return error ? error.value() : 0;
    };
    if (int failed = copyOne(from, to))
        return failed;
    if (fs::is_directory(fs::symlink_status(from))) {
        for (fs::recursive_directory_iterator it(from, error), end; !error && it != end; it.increment(error))
            if (int failed = copyOne(it->path(), to / it->path().lexically_relative(from)))
                return failed;
        if (error)
            return error.value();
    }
    for (auto it = copied.rbegin(); it != copied.rend(); ++it) {
        struct stat info {};
        if (lstat(it->first.c_str(), &info) != 0)
            continue;
        timespec times[2] = {info.st_atim, info.st_mtim};
        utimensat(AT_FDCWD, it->second.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return 0;
}
} // namespace

QString hiddenSibling(const QString &path, const QString &purpose) {
    QFileInfo info(path);
    return info.absolutePath() + u"/."_s + info.fileName() + u'.' + purpose + u'-' +
           QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

namespace {
// Empties an open folder without ever following a link: entries are looked at without following
// them, and a subfolder is opened with O_NOFOLLOW, so a folder swapped for a link during the walk
// is removed as a link (or left alone), never walked into. Folders deeper than the walk goes at
// once are moved up into the top folder (`top`) and emptied in a later round, so any depth goes
// with a bounded number of open folders; `movedUp` tells that another round is needed.
constexpr int deepestAtOnce = 128;

bool clearFolder(int folder, int depth, int top, bool &movedUp) {
    fchmod(folder, 0700); // our own read-only folders must still be emptied
    int listing = dup(folder);
    DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    rewinddir(dir); // the duplicate shares its position with `folder`, which may have been listed before
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    closedir(dir);
    bool complete = true;
    for (const std::string &name : names) {
        struct stat info {};
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(info.st_mode)) {
            complete = unlinkat(folder, name.c_str(), 0) == 0 && complete;
            continue;
        }
        if (depth >= deepestAtOnce) {
            std::string moved = ".deep-" + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
            if (renameat(folder, name.c_str(), top, moved.c_str()) == 0)
                movedUp = true;
            else
                complete = false;
            continue;
        }
        int child = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            complete = false;
            continue;
        }
        bool emptied = clearFolder(child, depth + 1, top, movedUp);
        ::close(child);
        complete = emptied && unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && complete;
    }
    return complete;
}
} // namespace

bool removeTree(const QString &path) {
    if (path.isEmpty())
        return true;
    std::string name = native(path);
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(name.c_str()) == 0;
    int folder = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    bool emptied = false, movedUp = true;
    for (int round = 0; movedUp && round < 100000; ++round) {
        movedUp = false;
        emptied = clearFolder(folder, 0, folder, movedUp);
    }
    ::close(folder);
    return emptied && ::rmdir(name.c_str()) == 0;
}

int move(const QString &from, const QString &to) {
    if (::rename(native(from).c_str(), native(to).c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;
    // Across filesystems: copy under a hidden name beside the target, then rename it into place,
    // so that the target never shows a half-copied tree.
    QString staging = hiddenSibling(to, u"copy"_s);
    if (int failed = copyTree(native(from), native(staging))) {
        removeTree(staging);
        return failed;
    }
    if (::rename(native(staging).c_str(), native(to).c_str()) != 0) {
        int failed = errno;
        removeTree(staging);
        return failed;
    }
    removeTree(from);
    return 0;
}

int exchange(const QString &a, const QString &b) {
    if (syscall(SYS_renameat2, AT_FDCWD, native(a).c_str(), AT_FDCWD, native(b).c_str(), RENAME_EXCHANGE) ==
        0)
        return 0;
    return errno;
}

int makeFolders(const QString &path, QString *failedAt) {
    QString folder = QFileInfo(path).absoluteFilePath();
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder)
        if (int error = makeFolders(parent, failedAt))
            return error;
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST) {
        int error = errno;
        if (failedAt)
            *failedAt = folder;
        return error;
    }
    return 0;
}

} // namespace FileMoves
