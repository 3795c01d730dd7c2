#pragma once

#include "ui/SymbolDrawing.h"

#include <QQuickImageProvider>

// The bundled symbol set: monochrome SVG icons drawn in any colour at any size, so that they are
// crisp at every scale and follow the light and dark palettes.
namespace Symbols {
// Every name the views use.
QStringList names();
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
