#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>

// The bundled symbol set: monochrome SVG icons drawn in any colour at any size, so that they are
// crisp at every scale and follow the light and dark palettes.
namespace Symbols {
// Every name the views use.
QStringList names();
// The symbol drawn at `pixels` × `pixels` in the colour; a null image for an unknown name.
QImage render(const QString &name, const QColor &color, int pixels);
// The application's own icon.
QImage appIcon(int pixels);
// An icon of the desktop's icon theme; a null image when the theme has none of that name.
QImage themeIcon(const QString &name, int pixels);
} // namespace Symbols

// "image://symbol/<name>?<colour>" for QML images; the colour as "#rrggbb" or a colour name.
// "image://symbol/theme:<name>" is the icon theme's icon of that name, "image://symbol/app" ours.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
