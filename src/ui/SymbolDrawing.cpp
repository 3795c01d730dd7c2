/*
 * Renders SVG resources into square images with transparent backgrounds. Symbols are recoloured in
 * their SVG text before rendering, while the application icon keeps its own colours; both end in
 * renderSvg, and a resource that cannot be opened or parsed yields a null image.
 */
#include "ui/SymbolDrawing.h"

#include <QFile>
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

QImage render(const QString &name, const QColor &color, int pixels) {
    // A slash could lead to a resource outside the symbols folder.
    if (name.contains(u'/') || pixels <= 0)
        return {};
    QFile file(u":/symbols/"_s + name + u".svg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QImage image = renderSvg(svg, pixels);
    // The SVG text received only the RGB part. DestinationIn multiplies what is drawn by the
    // colour's alpha, so 128 leaves about half the opacity.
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

} // namespace Symbols
