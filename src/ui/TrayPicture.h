#pragma once

#include "ui/PanelPresenter.h"

#include <QObject>

class PanelController;
class QSystemTrayIcon;

// The tray item's symbol, badge and tooltip, from the panel's tray state in the ink of the
// desktop's palette. The icon is drawn again only when what it shows changes: the state (not
// every change of the store, such as each step of a download) or the ink.
class TrayPicture : public QObject {
    Q_OBJECT

public:
    TrayPicture(QSystemTrayIcon *tray, PanelController *panel, QObject *parent = nullptr);
    // The application's palette changed: the icon follows a new ink.
    void paletteChanged() { show(); }
    // How often the icon was drawn.
    int renders() const { return m_renders; }

private:
    void show();

    QSystemTrayIcon *m_tray;
    PanelController *m_panel;
    std::optional<PanelPresenter::TrayState> m_state;
    QColor m_ink;
    int m_renders = 0;
};
