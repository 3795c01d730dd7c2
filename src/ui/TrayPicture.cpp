/*
 * Turns the panel's tray state into the tray item's icon and tooltip, once at construction and
 * again on each trayStateChanged, and skips the drawing while state and ink are both unchanged.
 */
#include "ui/TrayPicture.h"

#include "ui/PanelController.h"
#include "ui/TrayIcon.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

TrayPicture::TrayPicture(QSystemTrayIcon *tray, PanelController *panel, QObject *parent)
    : QObject(parent), m_tray(tray), m_panel(panel) {
    connect(panel, &PanelController::trayStateChanged, this, &TrayPicture::show);
    show();
}

void TrayPicture::show() {
    PanelPresenter::TrayState state = m_panel->trayState();
    QColor ink = TrayIcon::ink(QGuiApplication::palette().color(QPalette::Window));
    // m_state starts empty, so the first call always draws.
    if (state == m_state && ink == m_ink)
        return;
    m_state = state;
    m_ink = ink;
    ++m_renders;
    m_tray->setIcon(TrayIcon::draw(state.symbol, state.count, ink));
    m_tray->setToolTip(state.tooltip);
}
