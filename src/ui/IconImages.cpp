#include "ui/IconImages.h"

#include <QFile>
#include <QImageReader>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace IconImages {

QByteArray formatOf(const QByteArray &head) {
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (head.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return "webp";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    if (head.startsWith("icns"))
        return "icns";
    if (head.startsWith(QByteArray("\0\0\1\0", 4)))
        return "ico";
    if (head.startsWith("BM"))
        return "bmp";
    if (head.startsWith("\x1f\x8b"))
        return "svgz";
    // A drawing: XML whose first element is <svg>, possibly after a declaration and comments.
    QByteArray text = head.trimmed();
    if (text.startsWith("\xef\xbb\xbf"))
        text = text.mid(3).trimmed();
    if (text.startsWith('<') && head.contains("<svg"))
        return "svg";
    return {};
}

QImage read(const QString &file, const QSize &requested) {
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly))
        return {};
    QByteArray format = formatOf(device.peek(512));
    if (format.isEmpty())
        return {};
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    QSize natural = reader.size();
    const bool bounded = requested.width() > 0 && requested.height() > 0;
    // Drawings are drawn at the size asked for; pictures only ever made smaller.
    if (bounded && natural.isValid() &&
        (format.startsWith("svg") || natural.width() > requested.width() ||
         natural.height() > requested.height()))
        reader.setScaledSize(natural.scaled(requested, Qt::KeepAspectRatio));
    else if (bounded && !natural.isValid() && format.startsWith("svg"))
        reader.setScaledSize(requested);
    QImage image = reader.read();
    // A format that holds several sizes (icns) may ignore the size asked for.
    if (bounded && !image.isNull() &&
        (image.width() > requested.width() || image.height() > requested.height()))
        image = image.scaled(requested, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace IconImages

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    QImage image = IconImages::read(QUrl::fromPercentEncoding(id.toUtf8()), requestedSize);
    if (size)
        *size = image.size();
    return image;
}
