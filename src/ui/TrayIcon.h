#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The tray item's picture, on Qt Gui and Qt Svg alone, so that the tray's first part shows it
// before the store and Qt Quick are loaded; TrayPicture draws it from the store's state later.
namespace TrayIcon {
// The sizes in pixels trays ask for.
inline constexpr int sizes[] = {22, 44, 64};
// The symbol (one of the bundled symbols) in the ink, with the count as a badge when there is
// one, at each of the sizes.
QIcon draw(const QString &symbol, const QString &count, const QColor &ink);
// The symbol's colour for the desktop's window colour: light on a dark theme, dark on a light one.
inline QColor ink(const QColor &window) {
    return window.lightnessF() < 0.5 ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1e, 0x1e, 0x1e);
}
// What the icon shows before the store is there: the plain symbol, no count.
inline QString neutralSymbol() {
    return QStringLiteral("square.grid.2x2");
}
// The neutral icon drawn ahead in an ink, as the raw pixels of a QImage in
// Format_ARGB32_Premultiplied ("neutral-dark-22.argb" for the dark one at 22 pixels): the tray's
// first part shows these (see the tray-icon-pictures tool), so that it draws and decodes nothing
// and needs neither Qt Svg nor an image reader.
inline QString neutralFile(const QColor &ink, int pixels) {
    return QStringLiteral("neutral-%1-%2.argb")
        .arg(ink.lightnessF() < 0.5 ? QStringLiteral("dark") : QStringLiteral("light"))
        .arg(pixels);
}
// The application's icon for its windows (Symbols::appIcon), drawn ahead the same way at this
// size, so that no window waits for Qt Svg to draw it.
inline constexpr int windowIconPixels = 256;
inline QString windowIconFile() {
    return QStringLiteral("app-%1.argb").arg(windowIconPixels);
}
} // namespace TrayIcon
