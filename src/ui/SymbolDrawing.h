#pragma once

#include <QColor>
#include <QImage>

// Drawing the bundled SVG symbols, on Qt Gui and Qt Svg alone: the tray's first part draws its
// icon with it before Qt Quick is loaded.
namespace Symbols {
// The symbol drawn at `pixels` × `pixels` in the colour; a null image for an unknown name.
QImage render(const QString &name, const QColor &color, int pixels);
// The application's own icon.
QImage appIcon(int pixels);
} // namespace Symbols
