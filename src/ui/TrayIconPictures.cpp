// Draws the neutral tray icon (TrayIcon::draw of the plain symbol, no count) in the dark and the
// light ink at each size into files of raw pixels in the folder given (TrayIcon::neutralFile), at
// build time: the tray's first part
// shows them before Qt Svg and the symbols are loaded, and they are what TrayPicture draws later.
// The application's window icon likewise (TrayIcon::windowIconFile).
#include "ui/SymbolDrawing.h"
#include "ui/TrayIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <cstdio>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tray-icon-pictures FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    auto write = [&folder](const QString &name, QImage image, int pixels) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QFile file(folder + u'/' + name);
        if (image.size() != QSize(pixels, pixels) || !file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()) !=
                image.sizeInBytes()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return false;
        }
        return true;
    };
    for (const QColor &window : {QColor(Qt::white), QColor(Qt::black)}) {
        const QColor ink = TrayIcon::ink(window);
        const QIcon icon = TrayIcon::draw(TrayIcon::neutralSymbol(), QString(), ink);
        for (int pixels : TrayIcon::sizes)
            if (!write(TrayIcon::neutralFile(ink, pixels), icon.pixmap(pixels, pixels).toImage(), pixels))
                return 1;
    }
    const int windowIcon = TrayIcon::windowIconPixels;
    return write(TrayIcon::windowIconFile(), Symbols::appIcon(windowIcon), windowIcon) ? 0 : 1;
}
