/*
 * Answers whether translucent window parts can be shown, first from the Qt platform name and then,
 * in builds with XCB, by asking the X server who owns the compositing selection. Whatever cannot
 * be determined counts as no compositor.
 */
#include "app/Compositing.h"

#include <QGuiApplication>
#include <memory>

#ifdef TOOLBOX_HAVE_XCB
#include <cstdlib>
#include <xcb/xcb.h>
#endif

using namespace Qt::StringLiterals;

bool desktopComposites() {
    if (QGuiApplication::platformName().startsWith(u"wayland"_s))
        return true;
#ifdef TOOLBOX_HAVE_XCB
    // The interface is null when Qt does not run on X11, for example with the offscreen platform.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();
    // The screen number of the display name (":0.1" is screen 1); the default screen otherwise.
    QByteArray display = qgetenv("DISPLAY");
    // ":0" has no dot and gives screen 0, so the selection asked for is _NET_WM_CM_S0.
    int screen = display.contains('.') ? display.mid(display.lastIndexOf('.') + 1).toInt() : 0;
    QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // XCB replies are allocated with malloc and belong to the caller, hence std::free as the
    // deleter. The 1 means "only if it exists": the server returns no atom instead of creating
    // one.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.constData()),
                              nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    // The atom can outlive the compositor that created it, so only a current owner proves that one
    // is running.
    return owner && owner->owner != XCB_NONE;
#else
    return false;
#endif
}
