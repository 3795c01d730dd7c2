/*
 * Writes ZIP archives from a list of entries with libarchive. zipFolder collects such a list from
 * a folder and passes it to writeZip, which writes the archive, closes it and then lets setTypes
 * patch the finished file.
 */
#include "ZipWriter.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// The library writes only files, folders and links into a ZIP archive; another kind of entry
// (a device, a pipe) is written as a file whose type in the central directory is changed here
// afterwards, where readers on Unix take it from.
void setTypes(const QString &path, const QList<ZipEntry> &entries) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    QByteArray bytes = file.readAll();
    auto u16 = [&](qsizetype at) { return quint16(uchar(bytes[at]) | uchar(bytes[at + 1]) << 8); };
    for (const auto &item : entries) {
        // A plain mode such as 0644 has no type bits, so the entry stays as the library wrote it.
        if ((item.mode & S_IFMT) == 0)
            continue;
        QByteArray name = item.name.toUtf8();
        // Each header in the central directory starts with this signature, followed by fields up
        // to byte 46 and then the name, whose length stands at offset 28.
        for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= bytes.size();
             at = bytes.indexOf("PK\x01\x02", at + 4)) {
            if (bytes.mid(at + 46, u16(at + 28)) != name)
                continue;
            // The upper 16 bits hold the Unix mode. S_IFIFO with 0644 is 0x11A4, so the four bytes
            // written are 00 00 A4 11, lowest first.
            quint32 external = quint32(item.mode) << 16;
            bytes[at + 5] = 3; // made on Unix
            for (int i = 0; i < 4; ++i)
                bytes[at + 38 + i] = char(external >> (8 * i));
        }
    }
    // The length has not changed, so writing over the old bytes is enough.
    file.seek(0);
    file.write(bytes);
}
} // namespace

void writeZip(const QString &path, const QList<ZipEntry> &entries) {
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_filename(writer, QFile::encodeName(path).constData());
    for (const auto &item : entries) {
        archive_entry *entry = archive_entry_new();
        QByteArray name = item.name.toUtf8();
        archive_entry_set_pathname(entry, name.constData());
        // Takes only the permission bits; type bits in the mode are left to setTypes.
        archive_entry_set_perm(entry, item.mode);
        switch (item.type) {
        case ZipEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, item.data.size());
            break;
        case ZipEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ZipEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.target.toUtf8().constData());
            break;
        }
        archive_write_header(writer, entry);
        if (item.type == ZipEntry::Type::file && !item.data.isEmpty())
            archive_write_data(writer, item.data.constData(), size_t(item.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the central directory, so setTypes can only run after it.
    archive_write_close(writer);
    archive_write_free(writer);
    setTypes(path, entries);
}

void zipFolder(const QString &folder, const QString &archivePath) {
    QList<ZipEntry> entries;
    // Hidden and System bring in dot files and broken links. Links to folders are listed but not
    // entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        QFileInfo info = it.fileInfo();
        // For the folder "/tmp/a", "/tmp/a/b/c.txt" becomes "b/c.txt". The folder must come
        // without a trailing slash.
        QString name = path.mid(folder.size() + 1);
        int mode = (info.permissions() & QFile::ExeOwner) ? 0755 : 0644;
        // Links are tested first because isDir follows them. The target is read as stored, so a
        // relative link stays relative.
        if (info.isSymLink())
            entries.append({ZipEntry::Type::symlink,
                            name,
                            {},
                            QFile::decodeName(
                                std::filesystem::read_symlink(QFile::encodeName(path).toStdString()).c_str()),
                            0777});
        else if (info.isDir())
            entries.append({ZipEntry::Type::folder, name, {}, {}, 0755});
        else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            entries.append({ZipEntry::Type::file, name, file.readAll(), {}, mode});
        }
    }
    writeZip(archivePath, entries);
}
