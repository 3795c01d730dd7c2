/*
 * Writes both skip states into the window's state property in a single request, after asking the X
 * server for the atoms' numbers; if one of them is missing, the window stays untouched.
 */
#include "app/TaskbarHint.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef TOOLBOX_HAVE_XCB
#include <array>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#endif

void keepOutOfTaskbar(QWindow *window) {
#ifdef TOOLBOX_HAVE_XCB
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Once a window is mapped, its state belongs to the window manager, and writing the property
    // directly is no longer the way to change it.
    if (!x11 || !x11->connection() || !window || window->isVisible())
        return;
    xcb_connection_t *connection = x11->connection();
    auto intern = [connection](const QByteArray &name) -> xcb_atom_t {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.constData()),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    xcb_atom_t state = intern("_NET_WM_STATE");
    std::array<xcb_atom_t, 2> skip{intern("_NET_WM_STATE_SKIP_TASKBAR"), intern("_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || skip[0] == XCB_ATOM_NONE || skip[1] == XCB_ATOM_NONE)
        return;
    // Qt keeps states it finds on the window when it adds its own at mapping time.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), state,
                        XCB_ATOM_ATOM, 32, uint32_t(skip.size()), skip.data());
    // XCB buffers requests; this sends the change off now rather than with some later request.
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}
