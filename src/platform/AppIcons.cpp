#include "platform/AppIcons.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
// Icon files above this size are not read: no app icon needs more.
constexpr qint64 maximumFileSize = 16 * 1024 * 1024;
// An icns file holds a few dozen pictures at most.
constexpr int maximumPictures = 32;
const QList<int> vectorSizes{16, 24, 32, 48, 64, 128, 256};

QString iconPath(int size, const QString &name) {
    return AppIcons::themeFolder() + u'/' + QString::number(size) + u'x' + QString::number(size) +
           u"/apps/"_s + name + u".png"_s;
}

// The picture centred on a transparent square of `side` pixels.
QImage squared(const QImage &picture, int side) {
    QImage scaled = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.width() == side && scaled.height() == side)
        return scaled.convertToFormat(QImage::Format_ARGB32);
    QImage square(side, side, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    return square;
}

QByteArray png(const QImage &picture) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "png");
    return data;
}

bool isVector(const QImageReader &reader) {
    return reader.format() == "svg" || reader.format() == "svgz";
}

bool readable(const QString &iconFile) {
    QFileInfo file(iconFile);
    return file.isFile() && file.size() <= maximumFileSize;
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
    if (!readable(iconFile))
        return false;
    QImageReader reader(iconFile);
    return reader.canRead();
}

bool canRender(const QString &iconFile) {
    if (!readable(iconFile))
        return false;
    QImageReader reader(iconFile);
    return reader.canRead() &&
           (!isVector(reader) || qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
}

bool isInstalled(const QString &name) {
    for (int size : themeSizes())
        if (QFileInfo(iconPath(size, name)).isFile())
            return true;
    return false;
}

QMap<int, QByteArray> render(const QString &iconFile) {
    QMap<int, QByteArray> result;
    if (!canRender(iconFile))
        return result;
    QImageReader reader(iconFile);
    if (isVector(reader)) {
        QSize natural = reader.size();
        for (int side : vectorSizes) {
            QImageReader sized(iconFile);
            QSize target =
                natural.isValid() ? natural.scaled(side, side, Qt::KeepAspectRatio) : QSize(side, side);
            sized.setScaledSize(target);
            QImage picture = sized.read();
            if (!picture.isNull())
                result.insert(side, png(squared(picture, side)));
        }
        return result;
    }
    QMap<int, QImage> bySize;
    QImage largest;
    int count = std::clamp(reader.imageCount(), 1, maximumPictures);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage picture = reader.read();
        if (picture.isNull())
            continue;
        int side = std::max(picture.width(), picture.height());
        if (themeSizes().contains(side) && !bySize.contains(side))
            bySize.insert(side, squared(picture, side));
        if (largest.isNull() || side > std::max(largest.width(), largest.height()))
            largest = picture;
    }
    if (largest.isNull())
        return result;
    int largestSide = std::max(largest.width(), largest.height());
    if (largestSide > 512 && !bySize.contains(512))
        bySize.insert(512, squared(largest, 512));
    if (bySize.isEmpty()) {
        int side = themeSizes().first();
        for (int size : themeSizes())
            if (size <= largestSide)
                side = size;
        bySize.insert(side, squared(largest, side));
    }
    for (auto it = bySize.cbegin(); it != bySize.cend(); ++it)
        result.insert(it.key(), png(it.value()));
    return result;
}

bool install(const QString &name, const QMap<int, QByteArray> &pngs) {
    bool changed = false;
    for (int size : themeSizes()) {
        QString path = iconPath(size, name);
        QFileInfo existing(path);
        if (!pngs.contains(size)) {
            if (existing.isFile() && !existing.isSymLink() && QFile::remove(path))
                changed = true;
            continue;
        }
        if (existing.isSymLink())
            continue;
        QFile current(path);
        if (current.open(QIODevice::ReadOnly) && current.readAll() == pngs.value(size))
            continue;
        current.close();
        QDir().mkpath(existing.absolutePath());
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(pngs.value(size)) == pngs.value(size).size() &&
            file.commit())
            changed = true;
    }
    return changed;
}

bool remove(const QString &name) {
    return install(name, {});
}

} // namespace AppIcons
