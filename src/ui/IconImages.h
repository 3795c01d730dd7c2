#pragma once

#include <QQuickImageProvider>

// "image://icon/<percent-encoded path>" for QML images: an app's icon file (an installed bundle's
// or a downloaded one) decoded by the reader of the format its first bytes name. Qt's own file
// images would ask every image-format plugin whether it knows a file whose name does not say its
// format (a downloaded icon ends in ".icon"), which loads them all; here only the one that decodes
// it is loaded, if any (PNG and JPEG need none). Decoded on the image reader's thread.
class IconImageProvider : public QQuickImageProvider {
public:
    IconImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image,
                              QQuickImageProvider::ForceAsynchronousImageLoading) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

namespace IconImages {
// The image format of the file's contents ("png", "jpeg", "webp", "gif", "svg", "svgz", "icns",
// "ico", "bmp"); empty when it is none of those.
QByteArray formatOf(const QByteArray &head);
// The file decoded at no more than `requested` (either side 0 or less: no bound), keeping its
// shape; a null image when it cannot be read.
QImage read(const QString &file, const QSize &requested);
} // namespace IconImages
