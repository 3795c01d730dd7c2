#include "install/Installer.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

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

[[noreturn]] void failFrom(archive *source) {
    const char *text = archive_error_string(source);
    fail(text ? QString::fromUtf8(text) : u"Unbekannter Fehler."_s);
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
} // namespace

void Installer::unzipNow(const QString &archivePath, const QString &destination) {
    // Work below the folder's real path, so that the symlink checks only ever look at what the
    // archive itself creates.
    QDir().mkpath(destination);
    QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty())
        fail(u"Der Zielordner „"_s + destination + u"“ fehlt."_s);

    std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    archive_read_support_filter_none(reader.get());
    QByteArray encodedArchive = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader.get(), encodedArchive.constData(), 1 << 20) != ARCHIVE_OK)
        failFrom(reader.get());

    std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(writer.get());

    for (;;) {
        archive_entry *entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            failFrom(reader.get());

        QString name =
            QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                 : archive_entry_pathname(entry));
        auto components = safeComponents(name);
        if (!components)
            fail(u"Unsicherer Pfad im Archiv: „"_s + name + u"“."_s);
        if (archive_entry_hardlink(entry))
            fail(u"Harte Verknüpfungen im Archiv werden nicht entpackt: „"_s + name + u"“."_s);
        mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            QString target = QString::fromUtf8(archive_entry_symlink(entry));
            if (!targetStaysInside(*components, target))
                fail(u"Verknüpfung zeigt aus dem Archiv heraus: „"_s + name + u"“ → „"_s + target + u"“."_s);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            fail(u"Nicht unterstützter Eintrag im Archiv: „"_s + name + u"“."_s);
        }
        // Never set-user-id or set-group-id; owners are not restored.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        QByteArray full = QFile::encodeName(root + u'/' + components->join(u'/'));
        archive_entry_set_pathname(entry, full.constData());

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            failFrom(writer.get());
        if (archive_entry_size(entry) > 0 && type == AE_IFREG) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    failFrom(reader.get());
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    failFrom(writer.get());
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            failFrom(writer.get());
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        failFrom(writer.get());
}
