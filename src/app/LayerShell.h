#pragma once

#include "ui/PanelPlacement.h"

#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QSize>
#include <QWindow>

struct wl_keyboard;
struct wl_proxy;
struct wl_surface;

// The panel as a surface of the compositor's top layer (the wlroots layer shell, which wlroots
// compositors and KWin offer): never tiled, maximised or decorated, kept at a screen corner by
// the compositor, above ordinary windows, taking the keyboard when it opens.
//
// Qt gives a window with BypassWindowManagerHint no role of its own when
// QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT is set (WaylandSession sets it); this class gives its surface the
// layer role, each time Qt makes the surface anew (on every show), before Qt draws into it.
class LayerShell : public QObject {
    Q_OBJECT

public:
    // Whether the compositor Qt is connected to offers the layer shell.
    static bool available();

    // `window` must carry Qt::BypassWindowManagerHint.
    explicit LayerShell(QWindow *window);
    ~LayerShell() override;

    // Where the next showing goes (and the shown panel at once), and its size.
    void setPlace(const PanelPlacement::Anchored &place, QSize size, QScreen *screen);

    // Called by the compositor's answers; not for other users.
    void configured(uint32_t serial);
    void closedByCompositor();
    void keyboardLeft(wl_surface *surface);

Q_SIGNALS:
    // The panel's surface lost the keyboard.
    void keyboardLost();

private Q_SLOTS:
    void attach();
    void detach();

private:
    void sendPlace();

    QPointer<QWindow> m_window;
    wl_surface *m_surface = nullptr;
    wl_proxy *m_layer = nullptr;
    // A keyboard of our own on Qt's seat, to hear when the panel's surface loses the keyboard.
    wl_keyboard *m_keyboard = nullptr;
    bool m_configured = false;
    PanelPlacement::Anchored m_place;
    QSize m_size;
    QPointer<QScreen> m_screen;
};
