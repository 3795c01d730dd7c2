// Draws the neutral tray icon (TrayIcon::draw of the plain symbol, no count) in the dark and the
// light ink at each size into files of raw pixels in the folder given (TrayIcon::neutralFile), at
// build time: the tray's first part
// shows them before Qt Svg and the symbols are loaded, and they are what TrayPicture draws later.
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
    for (const QColor &window : {QColor(Qt::white), QColor(Qt::black)}) {
        const QColor ink = TrayIcon::ink(window);
        const QIcon icon = TrayIcon::draw(TrayIcon::neutralSymbol(), QString(), ink);
        for (int pixels : TrayIcon::sizes) {
            const QImage image =
                icon.pixmap(pixels, pixels).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QFile file(folder + u'/' + TrayIcon::neutralFile(ink, pixels));
            if (image.size() != QSize(pixels, pixels) || !file.open(QIODevice::WriteOnly) ||
                file.write(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()) !=
                    image.sizeInBytes()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                return 1;
            }
        }
    }
    return 0;
}
