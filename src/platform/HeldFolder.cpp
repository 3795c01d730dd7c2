/*
 * Works on files below a folder held by descriptor, going down one path part at a time with openat
 * and O_NOFOLLOW. Folders from open and subfolder pass checkFolder before they are handed out, and
 * the file operations mostly start with parentOf, which validates the relative path and yields the
 * parent folder plus the last name for the *at calls. New content that cannot simply be renamed is
 * built in a staging folder, given its mode and then renamed into place. Failures leave through
 * refuse as a PlatformError, which ownDigest and remove turn into an empty or false answer.
 */
#include "platform/HeldFolder.h"

#include "platform/Errors.h"
#include "platform/NetworkErrors.h"
#include "platform/Sha256.h"

#include <QFile>
#include <QStringList>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// Set with fchmod, which ignores the umask; folderMode goes to mkdir, which still takes the umask
// away from it.
constexpr mode_t publishedMode = 0644;
constexpr mode_t folderMode = 0755;

// Whether a user other than the current one belongs to the group: named as a member, or having it
// as the primary group. An unknown group counts as having others.
bool groupHasOthers(gid_t group) {
    uid_t me = geteuid();
    // A copy, because later account lookups may overwrite the entry getpwuid returned. It stays
    // empty when the user id has no entry, and any listed member then counts as somebody else.
    QByteArray myName;
    if (const passwd *self = getpwuid(me))
        myName = self->pw_name;
    const struct group *entry = getgrgid(group);
    if (!entry)
        return true;
    for (char **member = entry->gr_mem; member && *member; ++member)
        if (myName != *member)
            return true;
    // The member list need not name users who have the group as their primary group, so the
    // accounts are searched for those as well.
    bool others = false;
    // The position in the account list is shared by the whole process: it is rewound first and
    // closed at the end, also after the early break.
    setpwent();
    while (const passwd *account = getpwent())
        if (account->pw_gid == group && account->pw_uid != me) {
            others = true;
            break;
        }
    endpwent();
    return others;
}

// A part of a path inside the folder: the folder's own hidden files (".quenlor-…") as a single
// part, else a plain relative path.
bool usableRelative(const QString &relative) {
    if (HeldFolder::isPlainRelative(relative))
        return true;
    // Names with a leading dot fail isPlainRelative, so they are let through here, but only as a
    // single part: ".quenlor-x" passes, "a/.quenlor-x" does not.
    return relative.startsWith(u".quenlor-"_s) && !relative.contains(u'/') && relative.size() <= 255;
}

// Being noreturn, it lets callers go on after a failed check without a return of their own.
[[noreturn]] void refuse(const QString &text) {
    throw PlatformError(text);
}

QString quoted(const QString &path) {
    return u"„"_s + path + u"“"_s;
}

// Why an opened entry may not be used, or nothing.
std::optional<QString> unusableFile(const QString &path, const struct stat &info) {
    // Callers fill `info` with fstat on the open descriptor, so the verdict is about the very file
    // they go on to use, whatever happens to its name.
    if (!S_ISREG(info.st_mode))
        return quoted(path) + u" ist keine gewöhnliche Datei."_s;
    if (info.st_uid != geteuid())
        return quoted(path) + u" gehört einem anderen Benutzer und wird nicht verwendet."_s;
    return std::nullopt;
}

// An open descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        // -1 stands for a failed open, or for a descriptor handed on as lock does with it; neither
        // is closed here.
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

// Copies everything from one descriptor to the other.
bool copyAll(int from, int to) {
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (true) {
        ssize_t got = ::read(from, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // A write may take less than it was offered: with got = 1000 and put = 600, the next pass
        // offers the remaining 400 bytes from offset 600.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, buffer.constData() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            // Zero counts as failure too, since the loop would otherwise never advance.
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

// Checks a folder just opened; throws when others could change what lies in it.
void checkFolder(int fd, const QString &path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        refuse(describeFileError(path, errno));
    if (!S_ISDIR(info.st_mode))
        refuse(describeFileError(path, ENOTDIR));
    // Judged on the opened descriptor, so the folder that was checked is the one used from then
    // on.
    if (HeldFolder::othersCanWrite(info.st_uid, info.st_gid, info.st_mode))
        refuse(u"Der Ordner "_s + quoted(path) +
               u" kann von anderen Benutzern geändert werden (ohne Sticky-Bit) und wird nicht verwendet."_s);
}

// Opens a folder entry without following a link; a link there reads as "is a link".
int openFolderAt(int at, const QByteArray &part, const QString &path) {
    int fd = ::openat(at, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link refused by these flags can show up as either error, and ENOTDIR also stands for an
    // ordinary file. The entry itself is looked at to tell them apart; anything but a link returns
    // -1 and is left to subfolder.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        struct stat info {};
        if (::fstatat(at, part.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            refuse(quoted(path) + u" ist ein Verweis und wird nicht verfolgt."_s);
    }
    return fd;
}
} // namespace

bool HeldFolder::isPlainRelative(const QString &relative) {
    if (relative.isEmpty() || relative.size() > 1024)
        return false;
    // Empty parts are kept by the split, so "/a", "a/" and "a//b" each yield one and are refused
    // below; an absolute path can therefore never pass.
    const QStringList parts = relative.split(u'/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part.startsWith(u'.') || part.size() > 255 || part.contains(u'\\'))
            return false;
        // Format characters include invisible ones and those that change the writing direction,
        // which would make a name look different from what it is.
        for (QChar c : part)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                return false;
        // A name that does not survive the way to the file system (a lone surrogate) would reach
        // another file.
        if (QFile::decodeName(QFile::encodeName(part)) != part)
            return false;
    }
    return true;
}

bool HeldFolder::othersCanWrite(uint owner, uint group, uint mode) {
    // In a sticky folder, write permission alone does not let a user rename or remove the entries
    // of others. This comes first, so mode 01777 passes whatever the owner and group are.
    if (mode & S_ISVTX)
        return false;
    if (owner != geteuid() && owner != 0)
        return true;
    if (mode & S_IWOTH)
        return true;
    // The account search runs only when the group may write: an own folder with 0755 is settled
    // without it, one with 0775 depends on who else is in the group.
    return (mode & S_IWGRP) && groupHasOthers(gid_t(group));
}

HeldFolder HeldFolder::open(const QString &path, bool create) {
    QByteArray native = QFile::encodeName(path);
    if (create) {
        // Each missing parent in turn; the last part is then opened without following a link.
        QByteArray prefix;
        // For "/srv/a" the parts are "", "srv" and "a": the empty one puts "/" into the prefix,
        // then "/srv" and "/srv/a" are created in turn.
        for (const QByteArray &part : native.split('/')) {
            if (part.isEmpty()) {
                prefix += '/';
                continue;
            }
            prefix += part;
            // EEXIST is fine whether the folder was there before or another process has just made
            // it. If something other than a folder has the name, a later mkdir or the open below
            // fails.
            if (::mkdir(prefix.constData(), folderMode) != 0 && errno != EEXIST)
                refuse(u"Der Ordner "_s + quoted(path) + u" kann nicht angelegt werden: "_s +
                       describeFileError(QFile::decodeName(prefix), errno));
            prefix += '/';
        }
    }
    // O_NOFOLLOW applies to the last part only; links among the parents of the given path are
    // followed.
    int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved because the lstat below may overwrite errno.
        int error = errno;
        struct stat info {};
        if (::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            refuse(u"Der Ordner "_s + quoted(path) + u" ist ein Verweis und wird nicht verwendet."_s);
        refuse(describeFileError(path, error));
    }
    // The object takes over the descriptor before the check, so a throwing checkFolder still gets
    // it closed.
    HeldFolder folder(fd, path);
    checkFolder(fd, path);
    return folder;
}

// The source is left with -1 in both descriptors, so its destructor closes nothing and a held lock
// passes to the new object.
HeldFolder::HeldFolder(HeldFolder &&other) noexcept
    : fd(std::exchange(other.fd, -1)), lockFd(std::exchange(other.lockFd, -1)), name(std::move(other.name)) {}

HeldFolder &HeldFolder::operator=(HeldFolder &&other) noexcept {
    if (this != &other) {
        // The descriptors held so far are closed first, which also gives up a lock this object
        // had.
        if (fd >= 0)
            ::close(fd);
        if (lockFd >= 0)
            ::close(lockFd);
        fd = std::exchange(other.fd, -1);
        lockFd = std::exchange(other.lockFd, -1);
        name = std::move(other.name);
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    // Closing this descriptor is what releases the lock; there is no separate unlock.
    if (lockFd >= 0)
        ::close(lockFd);
    if (fd >= 0)
        ::close(fd);
}

std::optional<HeldFolder> HeldFolder::subfolder(const QString &relative, bool create) const {
    if (!usableRelative(relative))
        refuse(u"Ungültiger Pfad im Spiegel: "_s + quoted(relative));
    // Borrowed, never closed through this variable: first this folder's descriptor, then that of
    // the folder in `current`.
    int at = fd;
    std::optional<HeldFolder> current;
    QString path = name;
    for (const QString &part : relative.split(u'/')) {
        path += u'/' + part;
        QByteArray native = QFile::encodeName(part);
        if (create && ::mkdirat(at, native.constData(), folderMode) != 0 && errno != EEXIST)
            refuse(describeFileError(path, errno));
        int child = openFolderAt(at, native, path);
        if (child < 0) {
            // Only a missing part gives nothing; a link, missing permission or a failed check
            // throws.
            if (errno == ENOENT && !create)
                return std::nullopt;
            refuse(describeFileError(path, errno));
        }
        // The assignment closes the previous level, which is no longer needed once the child has
        // been opened from it. Ownership passes before checkFolder, so that a refusal closes the
        // child.
        current = HeldFolder(child, path);
        checkFolder(child, path);
        at = child;
    }
    return current;
}

std::pair<std::optional<HeldFolder>, QByteArray> HeldFolder::parentOf(const QString &relative,
                                                                      bool create) const {
    if (!usableRelative(relative))
        refuse(u"Ungültiger Pfad im Spiegel: "_s + quoted(relative));
    // "a/b/c.txt" has its last slash at 3, giving "c.txt" and the subfolder "a/b". Without a slash
    // the index is -1, and mid(0) is the whole name.
    qsizetype slash = relative.lastIndexOf(u'/');
    QByteArray last = QFile::encodeName(relative.mid(slash + 1));
    // A duplicate, because the returned object closes its descriptor and this folder's own must
    // stay open.
    if (slash < 0)
        return {HeldFolder(::fcntl(fd, F_DUPFD_CLOEXEC, 0), name), last};
    return {subfolder(relative.left(slash), create), last};
}

std::optional<QByteArray> HeldFolder::read(const QString &relative, qint64 maximumBytes) const {
    auto [parent, last] = parentOf(relative, false);
    if (!parent)
        return std::nullopt;
    QString path = pathOf(relative);
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal device from becoming the controlling one. Both are turned away by type only after
    // the open.
    Descriptor file(
        ::openat(parent->fd, last.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            refuse(quoted(path) + u" ist ein Verweis und wird nicht verwendet."_s);
        refuse(describeFileError(path, errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        refuse(describeFileError(path, errno));
    if (auto why = unusableFile(path, info))
        refuse(*why);
    // Checked before the buffer is allocated, so the limit also bounds the memory used.
    if (info.st_size > maximumBytes)
        refuse(quoted(path) + u" ist zu groß."_s);
    // The size is fixed here: of a file that grows meanwhile only this many bytes are read, and
    // for one that shrinks the buffer is cut to what arrived.
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(file.fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            refuse(describeFileError(path, errno));
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

std::optional<QString> HeldFolder::ownDigest(const QString &relative) const {
    try {
        auto [parent, last] = parentOf(relative, false);
        if (!parent)
            return std::nullopt;
        Descriptor file(::openat(parent->fd, last.constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat info {};
        // The reason is dropped on purpose: missing, unreadable, foreign and non-regular files all
        // give nothing here, where read would refuse most of them.
        if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || unusableFile(relative, info))
            return std::nullopt;
        // Hashed in pieces of 1 MiB, so the file needs no size limit and is never held in memory
        // whole.
        Sha256::Running digest;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        while (true) {
            ssize_t got = ::read(file.fd, buffer.data(), size_t(buffer.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                break;
            digest.add(QByteArrayView(buffer.constData(), got));
        }
        return Sha256::hex(digest.result());
    } catch (const PlatformError &) {
        // A link or a foreign folder on the way: no file of ours.
        return std::nullopt;
    }
}

QString HeldFolder::pathThroughDescriptor(const QString &relative) const {
    // The number means something only in this process and while this object keeps the descriptor
    // open; the path must not outlive the object.
    return u"/proc/self/fd/"_s + QString::number(fd) + u'/' + relative;
}

bool HeldFolder::foreignAt(const QString &relative) const {
    // A missing parent or entry counts as not foreign. For a link, the owner of the link itself
    // decides, not that of its target.
    auto [parent, last] = parentOf(relative, false);
    struct stat info {};
    return parent && ::fstatat(parent->fd, last.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           info.st_uid != geteuid();
}

void HeldFolder::write(const QString &relative, const QByteArray &bytes, const HeldFolder &staging) const {
    auto [parent, last] = parentOf(relative, true);
    QString path = pathOf(relative);
    if (foreignAt(relative))
        refuse(quoted(path) + u" gehört einem anderen Benutzer und wird nicht ersetzt."_s);
    // The random name together with O_EXCL means an existing file is never reused. `staging` has
    // to be on the same filesystem as the target, since the rename below cannot cross over and
    // there is no copy to fall back on here.
    QByteArray temporary = QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + ".tmp";
    Descriptor file(::openat(staging.fd, temporary.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (file.fd < 0)
        refuse(describeFileError(path, errno));
    bool written = true;
    for (qsizetype done = 0; written && done < bytes.size();) {
        ssize_t put = ::write(file.fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        // A failed write returns -1, which must not move the offset back.
        done += std::max<ssize_t>(put, 0);
    }
    // A write that returns 0 need not set errno, so a full disk is reported when there is no
    // number.
    int error = written ? 0 : (errno ? errno : ENOSPC);
    // The mode is set on the descriptor before the name is visible: nothing can stand in its place.
    if (written && (::fchmod(file.fd, publishedMode) != 0 || ::fsync(file.fd) != 0))
        error = errno, written = false;
    // Renamed only after fsync has succeeded, so the name does not appear before the content has
    // been written out. An existing file is replaced in one step, and readers see either the old
    // or the new one.
    if (written && ::renameat(staging.fd, temporary.constData(), parent->fd, last.constData()) != 0)
        error = errno, written = false;
    if (!written) {
        ::unlinkat(staging.fd, temporary.constData(), 0);
        refuse(describeFileError(path, error));
    }
}

void HeldFolder::publish(const QString &from, const QString &relative, const HeldFolder &staging) const {
    auto [parent, last] = parentOf(relative, true);
    QString path = pathOf(relative);
    if (foreignAt(relative))
        refuse(quoted(path) + u" gehört einem anderen Benutzer und wird nicht ersetzt."_s);
    QByteArray source = QFile::encodeName(from);
    Descriptor input(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (input.fd < 0 || ::fstat(input.fd, &info) != 0)
        refuse(describeFileError(from, errno));
    if (auto why = unusableFile(from, info))
        refuse(*why);
    // Readable by everybody before it gets its name in the folder.
    if (::fchmod(input.fd, publishedMode) != 0)
        refuse(describeFileError(from, errno));
    // The mode belongs to the file and not to its name, so the one just set comes along with the
    // rename.
    if (::renameat(AT_FDCWD, source.constData(), parent->fd, last.constData()) == 0)
        return;
    // Only a target on another filesystem leads to the copy; any other error is final and leaves
    // the source where it is.
    if (errno != EXDEV)
        refuse(describeFileError(path, errno));
    // The copy takes the same steps as write: exclusive temporary file, mode, fsync, rename. The
    // source is deleted last, once the copy has its final name, so a failure before that loses
    // nothing.
    QByteArray temporary = QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + ".tmp";
    Descriptor output(::openat(staging.fd, temporary.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (output.fd < 0)
        refuse(describeFileError(path, errno));
    int error = 0;
    if (!copyAll(input.fd, output.fd))
        error = errno ? errno : EIO;
    else if (::fchmod(output.fd, publishedMode) != 0 || ::fsync(output.fd) != 0 ||
             ::renameat(staging.fd, temporary.constData(), parent->fd, last.constData()) != 0)
        error = errno;
    if (error) {
        ::unlinkat(staging.fd, temporary.constData(), 0);
        refuse(describeFileError(path, error));
    }
    ::unlink(source.constData());
}

bool HeldFolder::remove(const QString &relative) const {
    // Declared outside the try block because they are used after it, hence the std::tie below.
    std::optional<HeldFolder> parent;
    QByteArray last;
    try {
        std::tie(parent, last) = parentOf(relative, false);
    } catch (const PlatformError &) {
        // A link or a folder of others on the way: nothing behind it is ours to remove.
        return false;
    }
    struct stat info {};
    // The entry is examined without following it, so a link fails the test for a regular file and
    // stays, as does a folder.
    if (!parent || ::fstatat(parent->fd, last.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != geteuid())
        return false;
    return ::unlinkat(parent->fd, last.constData(), 0) == 0;
}

void HeldFolder::removeOwnFiles() const {
    // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate and
    // `fd` stays usable.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        // When fdopendir fails it has not taken the duplicate over, which then has to be closed
        // here.
        if (copy >= 0)
            ::close(copy);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        struct stat info {};
        // The test for a regular file also passes over ".", "..", subfolders and links.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == geteuid())
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(listing);
}

bool HeldFolder::lock(const QString &lockName, bool wait) {
    QString path = pathOf(lockName);
    // usableRelative accepts paths of several parts, but the openat below would follow links in
    // the leading ones, so a lock name must be a single part.
    if (!usableRelative(lockName) || lockName.contains(u'/'))
        refuse(u"Ungültiger Pfad im Spiegel: "_s + quoted(lockName));
    QByteArray native = QFile::encodeName(lockName);
    // The lock belongs to this newly opened file, so a second call for the same name counts as
    // another holder, even from the same object.
    int file = ::openat(fd, native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (file < 0) {
        if (errno == ELOOP)
            refuse(quoted(path) + u" ist ein Verweis und wird nicht verwendet."_s);
        refuse(describeFileError(path, errno));
    }
    // Closes the file on each refusal and when the lock is taken, until the descriptor is handed
    // to `lockFd` at the end.
    Descriptor held(file);
    struct stat info {};
    if (::fstat(file, &info) != 0)
        refuse(describeFileError(path, errno));
    if (auto why = unusableFile(path, info))
        refuse(*why);
    int result;
    // A signal can interrupt the wait; that is neither a lock nor a failure, so the call is
    // repeated.
    do
        result = ::flock(file, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        refuse(describeFileError(path, errno));
    }
    // The earlier lock is given up only now that the new one is held, so a failed attempt leaves
    // it in place.
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = std::exchange(held.fd, -1);
    return true;
}
