#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A folder that other people may reach (a mirror on a share, a group folder), held by its
// descriptor. Every file in it is opened, written, renamed and removed relative to that descriptor
// or to a subfolder's, each path part opened without following a link, so that a folder swapped
// for a link between a check and its use leads nowhere. Files are opened without blocking and used
// only when they are regular files of the current user; new files are written under a temporary
// name (created exclusively), given their mode on the descriptor and renamed into place, so a link
// planted at the name is replaced, never written through.
//
// Relative paths are "a/b/c": parts separated by "/", none empty, ".", ".." or hidden (see
// isPlainRelative), or a single name of the folder's own bookkeeping (".quenlor-…"); anything
// else is refused. Failures throw a PlatformError worded in German.
class HeldFolder {
public:
    // Opens the folder at `path`, creating it (0755) with its parents when `create` is set. Refused
    // when it is a link, not a folder, or writable by another user (see othersCanWrite).
    static HeldFolder open(const QString &path, bool create);

    HeldFolder(HeldFolder &&other) noexcept;
    HeldFolder &operator=(HeldFolder &&other) noexcept;
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    int descriptor() const { return fd; }
    // The path it was opened at, for messages.
    const QString &path() const { return name; }

    // Whether `relative` has the form every path inside the folder must have: parts separated by
    // "/", each a file name of at most 255 characters without control characters or "\", not
    // empty and not starting with "." (which also rules out "." and "..").
    static bool isPlainRelative(const QString &relative);

    // The subfolder at `relative`, each part opened without following links and checked like the
    // folder itself; missing parts are created (0755) when `create` is set. Nothing when a part is
    // missing and `create` is not set.
    std::optional<HeldFolder> subfolder(const QString &relative, bool create) const;

    // The bytes of the regular file of the current user at `relative`; nothing when there is none. Refused: a
    // link, a FIFO or any other non-regular file, a file of another user, one larger than `maximumBytes`.
    std::optional<QByteArray> read(const QString &relative, qint64 maximumBytes) const;
    // The SHA-256 (lower-case hex) of the file at `relative` when it is a regular file of the
    // current user reached without links; nothing otherwise.
    std::optional<QString> ownDigest(const QString &relative) const;
    // A path to `relative` that passes through the held descriptor ("/proc/self/fd/N/…"), for
    // readers that take a path: a link or another folder put at the folder's own path since it was
    // opened cannot redirect them.
    QString pathThroughDescriptor(const QString &relative) const;
    // Whether something is at `relative` that the current user did not make (owned by another
    // user); such a file is never replaced or removed.
    bool foreignAt(const QString &relative) const;

    // Writes `bytes` to `relative` (0644): a temporary file made exclusively in `staging`, then
    // renamed into place. Parent folders are created.
    void write(const QString &relative, const QByteArray &bytes, const HeldFolder &staging) const;
    // Puts the private file at `from` (a path in a folder of the current user only) at `relative`
    // (0644): renamed when it lies on the same filesystem, else copied into `staging` first.
    void publish(const QString &from, const QString &relative, const HeldFolder &staging) const;
    // Removes the regular file of the current user at `relative`; links, files of others and
    // anything behind a link stay. True when it was removed.
    bool remove(const QString &relative) const;
    // Removes every regular file of the current user directly in this folder (for a staging
    // folder: what an interrupted run left).
    void removeOwnFiles() const;

    // Takes the exclusive lock of the file `lockName` (made 0600 when missing). Returns false at
    // once when another holder has it and `wait` is not set. The lock lasts as long as the folder
    // object.
    bool lock(const QString &lockName, bool wait);

    // Whether a user other than the current one (and root) can create, rename or remove entries
    // of a folder with this owner, group and mode: it belongs to another user, it is writable by
    // everybody, or by a group with other members, and in each case it has no sticky bit.
    static bool othersCanWrite(uint owner, uint group, uint mode);

private:
    HeldFolder(int fd, QString name) : fd(fd), name(std::move(name)) {}
    // The folder holding the last part of `relative`, and that part.
    std::pair<std::optional<HeldFolder>, QByteArray> parentOf(const QString &relative, bool create) const;
    QString pathOf(const QString &relative) const { return name + u'/' + relative; }

    int fd = -1;
    int lockFd = -1;
    QString name;
};
