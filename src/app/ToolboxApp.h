#pragma once

#include "app/FontWarmup.h"
#include "app/TrayModules.h"
#include "selfupdate/AppUpdater.h"
#include "store/ToolboxStore.h"
#include "ui/PanelController.h"
#include "ui/SettingsController.h"
#include "ui/TrayPicture.h"
#include "ui/UpdateWindowController.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

class LayerShell;

// The rest of the tray application (see TrayModules.h): the one store and the one updater of the
// process, the tray icon's pending count and the menu's state on the first part's icon and menu,
// the panel, the settings window and the update window.
class ToolboxApp : public QObject, public TrayModules::Rest {
    Q_OBJECT

public:
    explicit ToolboxApp(const TrayModules::Shell &shell, QObject *parent = nullptr);
    ~ToolboxApp() override;

    void activated(QSystemTrayIcon::ActivationReason reason) override;
    void showPanel() override;
    void togglePanel();
    void showSettings() override;
    void showUpdateWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // How the panel comes up here: at the tray icon like a menu, or as an ordinary window where
    // there is no tray; kept at a corner by a Wayland compositor's layer shell; with a shadow in a
    // clear margin where a compositor draws X11 windows.
    struct PanelForm {
        bool popup = true;
        bool layered = false;
        bool shadow = false;
        QString file() const;
    };
    static PanelForm panelForm();
    void placePanel();
    // The panel at the icon lost the keyboard to something else: it closes, as a menu would.
    void panelLostFocus();
    void panelVisibilityChanged(bool visible);
    void releasePanel();
    void followBenchHooks();
    void openForBench();
    void bringToFront(QWindow *window);

    TrayModules::Shell m_shell;
    std::unique_ptr<ToolboxStore> m_store;
    std::unique_ptr<AppUpdater> m_updater;
    std::unique_ptr<PanelController> m_panel;
    std::unique_ptr<SettingsController> m_settings;
    std::unique_ptr<UpdateWindowController> m_updateWindow;
    // The engine of the panel, settings and update windows; made when the first of them is, and
    // let go with its types and compiled views when the panel is released and no other is there.
    QQmlEngine &engine();
    void handOverControllers();
    std::unique_ptr<QQmlEngine> m_engine;
    // The panel's views compiling while the store is made, when the panel was asked for at start.
    std::unique_ptr<QQmlComponent> m_panelAhead;
    // Fonts read on a thread of their own while the panel is built (or before the first click).
    std::unique_ptr<FontWarmup> m_fonts;
    QPointer<QQuickView> m_panelView;
    // The panel opens at the tray icon, as a menu would; without a tray it is an ordinary window.
    bool m_panelIsPopup = true;
    // Set where the compositor keeps the panel at a screen corner (Wayland's layer shell).
    QPointer<LayerShell> m_layerShell;
    // Since the panel last closed on a focus loss: a click on the tray icon that took the focus
    // arrives just after, and must not open it again.
    QElapsedTimer m_sinceFocusLoss;
    // The clear margin around the panel that holds its shadow, 0 without a compositor.
    int m_panelMargin = 0;
    QPointer<QQuickView> m_settingsView;
    QPointer<QQuickView> m_updateView;
    QTimer m_releasePanel;
    std::unique_ptr<TrayPicture> m_trayPicture;
};
