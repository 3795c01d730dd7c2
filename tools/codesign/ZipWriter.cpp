#include "ZipWriter.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <filesystem>

using namespace Qt::StringLiterals;

void writeZip(const QString &path, const QList<ZipEntry> &entries) {
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_filename(writer, QFile::encodeName(path).constData());
    for (const auto &item : entries) {
        archive_entry *entry = archive_entry_new();
        QByteArray name = item.name.toUtf8();
        archive_entry_set_pathname(entry, name.constData());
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
    archive_write_close(writer);
    archive_write_free(writer);
}

void zipFolder(const QString &folder, const QString &archivePath) {
    QList<ZipEntry> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        QFileInfo info = it.fileInfo();
        QString name = path.mid(folder.size() + 1);
        int mode = (info.permissions() & QFile::ExeOwner) ? 0755 : 0644;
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
