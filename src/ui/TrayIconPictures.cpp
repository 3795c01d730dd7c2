// Draws the neutral tray icon (TrayIcon::draw of the plain symbol, no count) in the dark and the
// light ink at each size into PNG files in the folder given, at build time: the tray's first part
// shows them before Qt Svg and the symbols are loaded, and they are what TrayPicture draws later.
#include "ui/TrayIcon.h"

#include <QGuiApplication>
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
            const QString file = folder + u'/' + TrayIcon::neutralFile(ink, pixels);
            if (!icon.pixmap(pixels, pixels).save(file, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
