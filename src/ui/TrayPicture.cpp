/*
 * Paints the tray icon in three sizes and hands it to the system tray with its tooltip. show()
 * runs on construction, on a tray state change and on a palette change, and paints only if state
 * or ink differ from the last ones drawn.
 */
#include "ui/TrayPicture.h"

#include "ui/PanelController.h"
#include "ui/Symbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace {
// The tray symbol with the pending count drawn on it as a badge.
QIcon trayIcon(const PanelPresenter::TrayState &state, const QColor &ink) {
    QIcon icon;
    // A thin halo in the other colour keeps the symbol visible on a tray of either shade.
    QColor halo = PanelPresenter::trayInk(ink);
    halo.setAlphaF(0.55);
    for (int pixels : {22, 44, 64}) {
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            QImage outline = Symbols::render(state.symbol, halo, pixels);
            int step = std::max(1, pixels / 22);
            for (int dx : {-step, 0, step})
                for (int dy : {-step, 0, step})
                    if (dx || dy)
                        painter.drawImage(dx, dy, outline);
            painter.drawImage(0, 0, Symbols::render(state.symbol, ink, pixels));
        }
        if (!state.count.isEmpty()) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            qreal diameter = pixels * 0.62;
            QRectF badge(pixels - diameter, 0, diameter, diameter);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xe5, 0x3a, 0x32));
            painter.drawEllipse(badge);
            QFont font = painter.font();
            font.setBold(true);
            // Longer counts get smaller type: at size 22 the badge measures 13.64, which gives 9
            // pixels for one digit and 7 for more.
            font.setPixelSize(int(diameter * (state.count.size() > 1 ? 0.55 : 0.72)));
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(badge, Qt::AlignCenter, state.count.size() > 2 ? u"99+"_s : state.count);
        }
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
} // namespace

TrayPicture::TrayPicture(QSystemTrayIcon *tray, PanelController *panel, QObject *parent)
    : QObject(parent), m_tray(tray), m_panel(panel) {
    connect(panel, &PanelController::trayStateChanged, this, &TrayPicture::show);
    show();
}

void TrayPicture::show() {
    PanelPresenter::TrayState state = m_panel->trayState();
    QColor ink = PanelPresenter::trayInk(QGuiApplication::palette().color(QPalette::Window));
    // m_state starts out empty and so equals no state, which makes the first call draw.
    if (state == m_state && ink == m_ink)
        return;
    m_state = state;
    m_ink = ink;
    ++m_renders;
    m_tray->setIcon(trayIcon(state, ink));
    m_tray->setToolTip(state.tooltip);
}
