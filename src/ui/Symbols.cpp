/*
 * Renders bundled SVG files, the application icon and desktop theme icons into images, and serves
 * them to QML. requestImage splits the id into name and colour, settles the size and picks one of
 * the three sources. A symbol gets its colour by replacing text in the SVG before it is parsed. A
 * file that cannot be opened or parsed gives a null image.
 */
#include "ui/Symbols.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace {
QImage renderSvg(const QByteArray &svg, int pixels) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}
} // namespace

namespace Symbols {

QStringList names() {
    QStringList all;
    for (const QString &file : QDir(u":/symbols"_s).entryList({u"*.svg"_s}))
        all.append(file.chopped(4));
    return all;
}

QImage render(const QString &name, const QColor &color, int pixels) {
    // A slash could lead to resources outside the symbol folder.
    if (name.contains(u'/') || pixels <= 0)
        return {};
    QFile file(u":/symbols/"_s + name + u".svg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QImage image = renderSvg(svg, pixels);
    // The "#rrggbb" text put into the SVG carries no alpha, so transparency is applied afterwards:
    // DestinationIn scales what is drawn by the fill's alpha, and 128 leaves about half.
    if (color.alphaF() < 1.0) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(image.rect(), QColor(0, 0, 0, color.alpha()));
    }
    return image;
}

QImage appIcon(int pixels) {
    QFile file(u":/data/quenlor-toolbox.svg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return renderSvg(file.readAll(), pixels);
}

QImage themeIcon(const QString &name, int pixels) {
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        return {};
    return icon.pixmap(QSize(pixels, pixels)).toImage();
}

} // namespace Symbols

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    QString name = id.section(u'?', 0, 0);
    // Without a "?" the colour text is empty and therefore invalid, which selects black.
    QColor color(id.section(u'?', 1));
    if (!color.isValid())
        color = Qt::black;
    // Images are square, so the longer requested side counts; with no size requested it is 32.
    int pixels = std::max(requestedSize.width(), requestedSize.height());
    if (pixels <= 0)
        pixels = 32;
    QImage image;
    if (name == u"app"_s)
        image = Symbols::appIcon(pixels);
    else if (name.startsWith(u"theme:"_s))
        image = Symbols::themeIcon(name.mid(6), pixels);
    else
        image = Symbols::render(name, color, pixels);
    if (size)
        *size = image.size();
    return image;
}
