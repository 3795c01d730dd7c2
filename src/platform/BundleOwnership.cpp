/*
 * Inspects the files that decide what a bundle runs, to tell who could change them and whether
 * they are still the same ones. Both functions walk the list from partsOf, so a path added there
 * counts for both. They use lstat, which describes a link itself and not its target.
 */
#include "platform/BundleOwnership.h"

#include <QFile>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace BundleOwnership {

namespace {
// The order matters: isOwnedSafely lets the last entry be missing, judging by its position, so a
// required path must go before it.
QStringList partsOf(const QString &bundlePath, const QString &executable) {
    return {bundlePath,
            bundlePath + u"/Contents"_s,
            bundlePath + u"/Contents/MacOS"_s,
            bundlePath + u"/Contents/Info.plist"_s,
            executable,
            bundlePath + u"/Contents/_CodeSignature/CodeResources"_s};
}
} // namespace

bool isOwnedSafely(const QString &bundlePath, const QString &executable) {
    const uid_t me = ::geteuid();
    const QStringList parts = partsOf(bundlePath, executable);
    // The signature's files need not exist; the others must.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        struct stat info {};
        if (::lstat(QFile::encodeName(parts.at(i)).constData(), &info) != 0) {
            if (i == parts.size() - 1)
                continue;
            return false;
        }
        // A link is neither of the two, so a linked part fails here.
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
            return false;
        // Mode 0755 passes, 0775 fails on the group's write bit.
        if ((info.st_uid != me && info.st_uid != 0) || (info.st_mode & (S_IWGRP | S_IWOTH)))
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
