#include "install/Installer.h"

#include "catalog/ByteCount.h"
#include "install/Download.h"
#include "platform/Errors.h"
#include "platform/LinkContainment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {
struct ReaderFree {
    void operator()(archive *reader) const { archive_read_free(reader); }
};
struct WriterFree {
    void operator()(archive *writer) const { archive_write_free(writer); }
};

[[noreturn]] void fail(const QString &detail) {
    throw ToolboxError(u"Entpacken fehlgeschlagen. "_s + detail);
}

// The library's own texts are English and never reach the user: the reason is told from its
// error number.
[[noreturn]] void failFrom(archive *source) {
    int code = archive_errno(source);
    if (code == ENOSPC || code == EDQUOT)
        fail(u"Auf dem Zielspeicher ist kein Platz mehr frei."_s);
    if (code == EACCES || code == EPERM || code == EROFS)
        fail(u"Keine Schreibrechte im Arbeitsordner."_s);
    fail(u"Das Archiv ist beschädigt oder kein gültiges ZIP-Archiv."_s);
}

// Modes of our own: what the archive says is only asked whether the entry is executable. Nothing
// of a bundle may be writable by others or carry set-user-id, set-group-id or sticky bits.
mode_t ownMode(mode_t type, mode_t archived) {
    if (type == AE_IFDIR)
        return 0755;
    return (archived & 0111) ? 0755 : 0644;
}

// Bytes the filesystem holding `folder` still has free for us.
qint64 freeSpaceAt(const QString &folder) {
    struct statvfs info {};
    if (statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return std::numeric_limits<qint64>::max();
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

// A relative path without "..", "." tricks, backslashes or a leading slash; the cleaned
// components, or nothing when the path is unsafe.
std::optional<QStringList> safeComponents(const QString &path) {
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return std::nullopt;
    QStringList components;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".."_s)
            return std::nullopt;
        if (part != u"."_s)
            components.append(part);
    }
    if (components.isEmpty())
        return std::nullopt;
    return components;
}

// A symlink target is allowed only when it is relative and stays inside the extraction folder.
bool targetStaysInside(const QStringList &linkComponents, const QString &target) {
    if (target.isEmpty() || target.startsWith(u'/') || target.contains(u'\\'))
        return false;
    qsizetype depth = linkComponents.size() - 1;
    for (const QString &part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".."_s) {
            if (--depth < 0)
                return false;
        } else if (part != u"."_s) {
            ++depth;
        }
    }
    return true;
}

// The folders on the way that have been looked at in the real tree and found to be real folders,
// as a tree of names below the extraction folder. A name stays in it for the whole archive: the
// library replaces what stands at an entry's place only by removing a file or an empty folder
// first, and a link entry may only take a place where nothing stands at all; a folder in this tree
// holds the entry it was on the way to, so it is never empty, never removed and never turns into
// a link. A link's own name never enters the tree, so every path through a link is looked at.
struct FolderTree {
    std::unordered_map<QString, std::unique_ptr<FolderTree>> below;
};

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens a folder itself (never what a link there points to), for looking at the names in it.
int openFolder(int at, const char *name) {
    return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}
} // namespace

Installer::UnzipLimits Installer::UnzipLimits::forArchive(qint64 archiveSize, const QString &destination) {
    UnzipLimits limits;
    limits.maxBytes = std::max(archiveSize * 100, limits.maxBytes);
    limits.freeBytes = freeSpaceAt(destination);
    return limits;
}

void Installer::unzipNow(const QString &archivePath, const QString &destination,
                         const std::atomic<bool> *cancelled) {
    QDir().mkpath(destination);
    unzipNow(archivePath, destination, UnzipLimits::forArchive(QFileInfo(archivePath).size(), destination),
             cancelled);
}

void Installer::unzipNow(const QString &archivePath, const QString &destination, const UnzipLimits &limits,
                         const std::atomic<bool> *cancelled) {
    // Work below the folder's real path, so that the symlink checks only ever look at what the
    // archive itself creates.
    QDir().mkpath(destination);
    QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty())
        fail(u"Der Zielordner „"_s + destination + u"“ fehlt."_s);
    const qint64 room = limits.freeBytes - limits.reserveBytes;

    std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    archive_read_support_filter_none(reader.get());
    QByteArray encodedArchive = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader.get(), encodedArchive.constData(), 1 << 20) != ARCHIVE_OK)
        failFrom(reader.get());

    std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
    // No owners are restored, so no user or group names are looked up. Links on the way are
    // refused below by looking at each folder on the way once, in the real tree (a filesystem that
    // folds case or normalises names can make a differently spelled path reach a link), so the
    // writer need not look at every folder on every path.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    qint64 entries = 0, total = 0;
    QStringList links;
    FolderTree verified;
    // Folders the archive leaves implicit are made here with our mode, not the process's umask.
    // False when anything but a real folder stands on the way, or a link at the entry's place
    // (where a link entry wants to go, nothing may stand at all). Each folder on the way is looked
    // at once per archive: the names already verified are passed through in the tree, and only
    // the rest is looked at, one name at a time from the deepest verified folder, so that an
    // archive of many deep paths costs what its names are long and no more.
    auto prepareWay = [&](const QStringList &components, bool isLink) {
        FolderTree *node = &verified;
        qsizetype known = 0;
        for (; known + 1 < components.size(); ++known) {
            auto found = node->below.find(components[known]);
            if (found == node->below.end())
                break;
            node = found->second.get();
        }
        if (known + 1 < components.size()) {
            QString deepest = root;
            for (qsizetype i = 0; i < known; ++i)
                deepest += u'/' + components[i];
            Descriptor folder{openFolder(AT_FDCWD, QFile::encodeName(deepest).constData())};
            if (folder.fd < 0)
                return false;
            for (qsizetype i = known; i + 1 < components.size(); ++i) {
                QByteArray name = QFile::encodeName(components[i]);
                struct stat info {};
                if (::fstatat(folder.fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                    if (!S_ISDIR(info.st_mode))
                        return false;
                } else if (::mkdirat(folder.fd, name.constData(), 0755) != 0 ||
                           ::fchmodat(folder.fd, name.constData(), 0755, 0) != 0) {
                    return false;
                }
                Descriptor next{openFolder(folder.fd, name.constData())};
                if (next.fd < 0)
                    return false;
                std::swap(folder.fd, next.fd);
                node = (node->below[components[i]] = std::make_unique<FolderTree>()).get();
            }
        }
        struct stat info {};
        QByteArray native = QFile::encodeName(root + u'/' + components.join(u'/'));
        if (lstat(native.constData(), &info) != 0)
            return true;
        return !isLink && !S_ISLNK(info.st_mode);
    };
    auto stopWhenCancelled = [cancelled] {
        if (cancelled && cancelled->load())
            throw DownloadCancelled();
    };
    auto count = [&](qint64 bytes) {
        total += bytes;
        if (total > limits.maxBytes)
            fail(u"Entpackt wäre das Archiv größer als "_s + formatByteCount(limits.maxBytes) +
                 u" – das ist für eine App nicht plausibel."_s);
        if (total > room)
            fail(u"Auf dem Zielspeicher ist nicht genug Platz frei."_s);
    };

    for (;;) {
        stopWhenCancelled();
        archive_entry *entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            failFrom(reader.get());
        if (++entries > limits.maxEntries)
            fail(u"Das Archiv enthält mehr als "_s + QLocale(QLocale::German).toString(limits.maxEntries) +
                 u" Einträge."_s);

        QString name =
            QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                 : archive_entry_pathname(entry));
        auto components = safeComponents(name);
        if (!components)
            fail(u"Unsicherer Pfad im Archiv: „"_s + name + u"“."_s);
        if (archive_entry_hardlink(entry))
            fail(u"Harte Verknüpfungen im Archiv werden nicht entpackt: „"_s + name + u"“."_s);
        mode_t type = archive_entry_filetype(entry);
        QString full = root + u'/' + components->join(u'/');
        if (type == AE_IFLNK) {
            QString target = QString::fromUtf8(archive_entry_symlink(entry));
            if (!targetStaysInside(*components, target))
                fail(u"Verknüpfung zeigt aus dem Archiv heraus: „"_s + name + u"“ → „"_s + target + u"“."_s);
            links.append(full);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            fail(u"Nicht unterstützter Eintrag im Archiv: „"_s + name + u"“."_s);
        }
        if (type != AE_IFLNK)
            archive_entry_set_perm(entry, ownMode(type, archive_entry_perm(entry)));
        if (!prepareWay(*components, type == AE_IFLNK))
            fail(u"Unsicherer Pfad im Archiv: „"_s + name + u"“ führt über eine Verknüpfung."_s);
        QByteArray encodedFull = QFile::encodeName(full);
        archive_entry_set_pathname(entry, encodedFull.constData());
        // The declared size is checked before anything is written; the bytes that really arrive
        // are counted below, as the header may understate them.
        if (type == AE_IFREG && archive_entry_size_is_set(entry) &&
            total + archive_entry_size(entry) > std::min(limits.maxBytes, room))
            count(archive_entry_size(entry));

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            failFrom(writer.get());
        if (type == AE_IFREG) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    failFrom(reader.get());
                stopWhenCancelled();
                count(qint64(size));
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    failFrom(writer.get());
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            failFrom(writer.get());
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        failFrom(writer.get());
    // Each link looked harmless on its own; now that every entry is in place, follow each through
    // the real tree, so that a chain of links cannot lead out of the folder.
    for (const QString &link : std::as_const(links)) {
        stopWhenCancelled();
        if (!LinkContainment::resolvesInside(link, root))
            fail(u"Verknüpfung zeigt aus dem Archiv heraus: „"_s + link.mid(root.size() + 1) + u"“."_s);
    }
}
