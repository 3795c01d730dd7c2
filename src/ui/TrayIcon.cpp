/*
 * Builds the tray icon as one pixmap per entry in sizes, layering a halo, the symbol and, if a
 * count is given, a red badge.
 */
#include "ui/TrayIcon.h"

#include "ui/SymbolDrawing.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace TrayIcon {

QIcon draw(const QString &symbol, const QString &count, const QColor &ink) {
    QIcon icon;
    // A thin halo in the other colour keeps the symbol visible on a tray of either shade.
    QColor halo = TrayIcon::ink(ink);
    halo.setAlphaF(0.55);
    for (int pixels : sizes) {
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The enclosing block ends this painter before the badge opens another on the same
            // image, which takes only one at a time.
            QPainter painter(&image);
            QImage outline = Symbols::render(symbol, halo, pixels);
            // Eight shifted copies form the halo, moved by 1 pixel at size 22 and by 2 at 44; the
            // symbol then covers their centre.
            int step = std::max(1, pixels / 22);
            for (int dx : {-step, 0, step})
                for (int dy : {-step, 0, step})
                    if (dx || dy)
                        painter.drawImage(dx, dy, outline);
            painter.drawImage(0, 0, Symbols::render(symbol, ink, pixels));
        }
        if (!count.isEmpty()) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // At 32 pixels the badge is 19.84 wide and sits in the top right corner from x =
            // 12.16.
            qreal diameter = pixels * 0.62;
            QRectF badge(pixels - diameter, 0, diameter, diameter);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xe5, 0x3a, 0x32));
            painter.drawEllipse(badge);
            QFont font = painter.font();
            font.setBold(true);
            // Longer counts get smaller digits: at 32 pixels 14 for "7" and 10 for "12".
            font.setPixelSize(int(diameter * (count.size() > 1 ? 0.55 : 0.72)));
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(badge, Qt::AlignCenter, count.size() > 2 ? u"99+"_s : count);
        }
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace TrayIcon
