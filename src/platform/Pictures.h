#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Reading and drawing pictures needs Qt Gui, whose libraries take longer to load than all the rest
// of a command like `list --offline`. The drawing therefore lives in the picture module
// (quenlor-toolbox-pictures.so), which the command line loads the first time it needs a picture;
// the tray module, the tests and the benchmarks have it linked in.
struct PictureDrawing {
    // The format of the file as its header shows it ("png", "svg", "icns", …); empty when no
    // reader takes it.
    QByteArray (*fileFormat)(const QString &file);
    // The file's pictures as PNG data per side in pixels (see AppIcons::render).
    QMap<int, QByteArray> (*iconPngs)(const QString &file, const QList<int> &themeSizes);
    // Whether the data is a picture in one of the formats whose width and height are within
    // `maximumSide`, judged by its header.
    bool (*isPicture)(const QByteArray &data, const QList<QByteArray> &formats, int maximumSide);
};

namespace Pictures {
// The drawing functions; null (and logged once) when the module cannot be loaded.
const PictureDrawing *drawing();
} // namespace Pictures
