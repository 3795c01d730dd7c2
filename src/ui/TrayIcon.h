#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The tray item's picture, on Qt Gui and Qt Svg alone, so that the tray's first part shows it
// before the store and Qt Quick are loaded; TrayPicture draws it from the store's state later.
namespace TrayIcon {
// The symbol (one of the bundled symbols) in the ink, with the count as a badge when there is
// one, at the sizes trays ask for.
QIcon draw(const QString &symbol, const QString &count, const QColor &ink);
// The symbol's colour for the desktop's window colour: light on a dark theme, dark on a light one.
QColor ink(const QColor &window);
// What the icon shows before the store is there: the plain symbol, no count.
inline QString neutralSymbol() {
    return QStringLiteral("square.grid.2x2");
}
} // namespace TrayIcon
