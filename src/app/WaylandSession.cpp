#include "app/WaylandSession.h"

#include <wayland-client.h>

using namespace Qt::StringLiterals;

namespace WaylandSession {

namespace {
void announced(void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
    static_cast<QStringList *>(data)->append(QString::fromLatin1(interface));
}
void withdrawn(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener{announced, withdrawn};
} // namespace

QStringList globals() {
    QStringList names;
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return names;
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return names;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &names);
    if (wl_display_roundtrip(display) < 0)
        names.clear();
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}

void choosePlatform() {
    // Before the application object: Qt gives a window with BypassWindowManagerHint no role of
    // its own, and LayerShell gives the panel's the layer role.
    qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    QStringList offered = globals();
    if (offered.isEmpty())
        return; // not a Wayland session: Qt's own choice (X11)
    if (offered.contains(QLatin1String(layerShellInterface))) {
        qputenv("QT_QPA_PLATFORM", "wayland");
    } else if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "wayland");
    }
}

} // namespace WaylandSession
