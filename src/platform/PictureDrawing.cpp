// The picture functions on Qt Gui: linked into the tray module, the tests and the benchmarks, and
// built alone as the picture module that the command line loads when it needs a picture.
#include "platform/Pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace {
// An icns file holds a few dozen pictures at most.
constexpr int maximumPictures = 32;
// The sides drawn for a vector file; the caller's theme sizes play no part there.
const QList<int> vectorSizes{16, 24, 32, 48, 64, 128, 256};

bool isVector(const QByteArray &format) {
    return format == "svg" || format == "svgz";
}

// The picture centred on a transparent square of `side` pixels.
QImage squared(const QImage &picture, int side) {
    // A 100×50 picture with side 64 becomes 64×32 and is drawn 16 pixels from the top, leaving
    // equal transparent bands above and below.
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

QByteArray fileFormat(const QString &file) {
    QImageReader reader(file);
    return reader.canRead() ? reader.format() : QByteArray();
}

// Vector files are drawn once for each fixed side. Other files are read picture by picture: those
// whose longer edge is a theme size are kept, and the largest one fills in where needed. The map
// stays empty when nothing could be read.
QMap<int, QByteArray> iconPngs(const QString &file, const QList<int> &themeSizes) {
    QMap<int, QByteArray> result;
    QImageReader reader(file);
    if (isVector(reader.format())) {
        QSize natural = reader.size();
        for (int side : vectorSizes) {
            // A new reader for each side lets the vector be drawn at its final size instead of
            // being scaled as pixels afterwards.
            QImageReader sized(file);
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
    // A reader may report 0 when its format does not tell the count; the lower bound still gives
    // such a file one attempt.
    int count = std::clamp(reader.imageCount(), 1, maximumPictures);
    for (int i = 0; i < count; ++i) {
        // The reader already stands at the first picture, so formats that cannot jump still
        // deliver that one.
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage picture = reader.read();
        if (picture.isNull())
            continue;
        int side = std::max(picture.width(), picture.height());
        // The first picture of a size wins; later ones with the same side are ignored.
        if (themeSizes.contains(side) && !bySize.contains(side))
            bySize.insert(side, squared(picture, side));
        if (largest.isNull() || side > std::max(largest.width(), largest.height()))
            largest = picture;
    }
    if (largest.isNull())
        return result;
    int largestSide = std::max(largest.width(), largest.height());
    // A file whose largest picture is 1024 pixels therefore also gets a 512 version, whether or
    // not 512 is a theme size.
    if (largestSide > 512 && !bySize.contains(512))
        bySize.insert(512, squared(largest, 512));
    // With no match, the last theme size that fits is taken, so the list must be ascending and not
    // empty. For 16, 32, 48 and a picture of 40 pixels this gives 32; a picture of 10 pixels is
    // enlarged to 16.
    if (bySize.isEmpty()) {
        int side = themeSizes.first();
        for (int size : themeSizes)
            if (size <= largestSide)
                side = size;
        bySize.insert(side, squared(largest, side));
    }
    for (auto it = bySize.cbegin(); it != bySize.cend(); ++it)
        result.insert(it.key(), png(it.value()));
    return result;
}

// The pixels are not decoded. A reader that cannot tell the size beforehand yields an invalid one,
// and the data is refused.
bool isPicture(const QByteArray &data, const QList<QByteArray> &formats, int maximumSide) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize size = reader.size();
    return reader.canRead() && formats.contains(reader.format()) && size.isValid() &&
           size.width() <= maximumSide && size.height() <= maximumSide;
}

const PictureDrawing functions{fileFormat, iconPngs, isPicture};
} // namespace

// Hidden, so the symbol resolves only inside the binary it is linked into.
extern "C" __attribute__((visibility("hidden"))) const PictureDrawing *quenlorLinkedPictureDrawing() {
    return &functions;
}

// The picture module's entry.
extern "C" __attribute__((visibility("default"))) const PictureDrawing *quenlorPictureModule() {
    return &functions;
}
