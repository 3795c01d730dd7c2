#pragma once

#include <QPoint>
#include <QSystemTrayIcon>
#include <optional>
#include <sys/types.h>

class QAction;
class QMenu;

// The tray application in two parts. The first, the tray module (Qt Widgets and Gui), makes the
// application object, hands over to a tray that already runs, and shows the icon and its menu in
// a neutral state. The rest, the panel module (the store, the updater, the controllers and
// Qt Quick), is loaded once the icon is shown, or at once when a click, the menu or a hand-over
// needs it; it brings the icon and the menu in step with the store and owns the windows.
namespace TrayModules {

// What the first part made, lent to the rest for as long as the rest lives.
struct Shell {
    QSystemTrayIcon *tray = nullptr;
    QMenu *menu = nullptr;
    // "Toolbox-Updates suchen …", greyed out until the rest knows whether it can.
    QAction *checkForUpdates = nullptr;
    // The separator above "beenden": the rest puts its notes before it.
    QAction *beforeQuit = nullptr;
    // Where the StatusNotifier host last said the icon was clicked (TrayClick, which listens from
    // the start in the first part).
    std::optional<QPoint> (*lastClick)() = nullptr;
    // The mask for new files the process was started with (see CreationMask).
    mode_t userMask = 022;
    // The panel was asked for at start (`--panel`): the rest shows it as soon as it is made.
    bool panelAtStart = false;
};

// The rest, as the first part sees it.
class Rest {
public:
    virtual ~Rest() = default;
    // A click on the icon: opens or closes the panel; a right click while it is open closes it.
    virtual void activated(QSystemTrayIcon::ActivationReason reason) = 0;
    virtual void showPanel() = 0;
    virtual void showSettings() = 0;
};

// The panel module's entry: makes the rest on the first part's icon and menu.
using Start = Rest *(*)(const Shell &shell);
inline constexpr const char *restModule = "quenlor-toolbox-panel.so";
inline constexpr const char *restEntry = "quenlorToolboxPanelStart";

} // namespace TrayModules
