#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Writes ZIP archives with any entries, including unsafe ones: for the demo catalogue, tests and
// benchmarks.
struct ZipEntry {
    enum class Type { file, folder, symlink } type = Type::file;
    QString name;
    QByteArray data; // file contents
    QString target;  // symlink target
    // Permission bits; with a type (S_IFIFO, S_IFCHR, …) a file entry becomes an entry of that type.
    int mode = 0644;
};

void writeZip(const QString &path, const QList<ZipEntry> &entries);
// Adds every file, folder and symlink below `folder` under its relative name.
void zipFolder(const QString &folder, const QString &archive);
