#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The icons of installed apps in the user's hicolor icon theme
// ($XDG_DATA_HOME/icons/hicolor/<size>x<size>/apps/<name>.png).
namespace AppIcons {

// The pixel sizes of the theme's folders.
const QList<int> &themeSizes();
// $XDG_DATA_HOME/icons/hicolor
QString themeFolder();

// True when the file is an image the toolbox can read (png, svg or icns), judged by its header.
bool canRead(const QString &iconFile);
// True when this process can draw it: a vector icon may hold text, and text needs the fonts of a
// graphical application, which the command line does not start.
bool canRender(const QString &iconFile);
// True when <name>.png is in the folder of any size.
bool isInstalled(const QString &name);

// The icon as PNG data per theme size: every size the file offers that the theme has (a larger
// picture is also scaled to 512 when the file has no 512); a file with no such size gives its
// largest picture scaled to the nearest smaller theme size. A vector icon is drawn at the usual
// menu and dock sizes. Every picture is decoded and encoded again, so the desktop never reads the
// bundle's file itself. Empty when the file cannot be read.
QMap<int, QByteArray> render(const QString &iconFile);

// Writes <name>.png into the folder of each size (atomically, only where the data differs) and
// removes it from the other sizes. True when a file changed.
bool install(const QString &name, const QMap<int, QByteArray> &pngs);
// Removes <name>.png from every size; links are left alone. True when a file was removed.
bool remove(const QString &name);

} // namespace AppIcons
