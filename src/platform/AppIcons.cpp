/*
 * Renders an app's icon file to PNGs and keeps them in the user's hicolor icon theme, one file per
 * size. A caller asks canRead or canRender, gets the pictures from render and hands them to
 * install; remove is an install without pictures. The list from themeSizes drives rendering,
 * installing and looking up alike, so a size taken out of it is no longer cleaned up either.
 */
#include "platform/AppIcons.h"

#include "platform/AtomicFile.h"
#include "platform/Pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
// Icon files above this size are not read: no app icon needs more.
constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

QString iconPath(int size, const QString &name) {
    return AppIcons::themeFolder() + u'/' + QString::number(size) + u'x' + QString::number(size) +
           u"/apps/"_s + name + u".png"_s;
}

bool isVector(const QByteArray &format) {
    return format == "svg" || format == "svgz";
}

// The file's format when it is small enough and a picture reader takes it.
QByteArray formatOf(const QString &iconFile) {
    QFileInfo file(iconFile);
    // Without a picture reader the format stays empty, which canRead and canRender take as no.
    const PictureDrawing *drawing =
        file.isFile() && file.size() <= maximumFileSize ? Pictures::drawing() : nullptr;
    return drawing ? drawing->fileFormat(iconFile) : QByteArray();
}
} // namespace

namespace AppIcons {

const QList<int> &themeSizes() {
    static const QList<int> sizes{16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};
    return sizes;
}

QString themeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/icons/hicolor"_s;
}

bool canRead(const QString &iconFile) {
    return !formatOf(iconFile).isEmpty();
}

// Vector formats also need a running QGuiApplication; other formats do not.
bool canRender(const QString &iconFile) {
    QByteArray format = formatOf(iconFile);
    const QCoreApplication *application = QCoreApplication::instance();
    return !format.isEmpty() &&
           (!isVector(format) || (application && application->inherits("QGuiApplication")));
}

bool isInstalled(const QString &name) {
    // One size is enough, as install writes only the sizes it was given.
    for (int size : themeSizes())
        if (QFileInfo(iconPath(size, name)).isFile())
            return true;
    return false;
}

QMap<int, QByteArray> render(const QString &iconFile) {
    if (!canRender(iconFile))
        return {};
    // canRender has just got a format from the reader, so the pointer is not null here.
    return Pictures::drawing()->iconPngs(iconFile, themeSizes());
}

bool install(const QString &name, const QMap<int, QByteArray> &pngs) {
    bool changed = false;
    for (int size : themeSizes()) {
        QString path = iconPath(size, name);
        QFileInfo existing(path);
        // A size without a picture loses its old file, so no icon of an earlier install stays
        // beside the new ones. Links are left alone here and below.
        if (!pngs.contains(size)) {
            if (existing.isFile() && !existing.isSymLink() && QFile::remove(path))
                changed = true;
            continue;
        }
        if (existing.isSymLink())
            continue;
        QFile current(path);
        // Equal content is not written again.
        if (current.open(QIODevice::ReadOnly) && current.readAll() == pngs.value(size))
            continue;
        current.close();
        QDir().mkpath(existing.absolutePath());
        if (!AtomicFile::write(path, pngs.value(size)))
            changed = true;
    }
    return changed;
}

bool remove(const QString &name) {
    // With an empty map every size takes the removal branch, so true means that at least one file
    // was deleted.
    return install(name, {});
}

} // namespace AppIcons
