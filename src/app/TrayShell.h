#pragma once

#include "app/TrayModules.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

class QMenu;

// The tray's first part (see TrayModules.h): the icon and its menu, shown before anything of the
// store is made, and the rest, loaded after them.
class TrayShell : public QObject {
    Q_OBJECT

public:
    // Shows the icon; the rest follows at once with the panel open when `panelAtStart`, else a
    // moment later.
    explicit TrayShell(bool panelAtStart, QObject *parent = nullptr);
    ~TrayShell() override;

    // A later start asked to show the panel.
    void showPanel();

private:
    // The rest, loaded the first time it is needed; null (with the reason on standard error)
    // when the module cannot be loaded.
    TrayModules::Rest *rest();
    void activated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon m_tray;
    std::unique_ptr<QMenu> m_menu;
    TrayModules::Shell m_shell;
    std::unique_ptr<TrayModules::Rest> m_rest;
    bool m_restFailed = false;
};
