#include "app/LayerShell.h"

#include "app/AppLog.h"
#include "app/WaylandSession.h"

#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The two interfaces of the layer shell protocol (wlr-layer-shell-unstable-v1, version 4), written
// out as libwayland's tables: Debian ships neither the protocol's description nor a library for
// it. Only the requests this file sends and the events it reads matter; the order is the wire's.
extern const wl_interface layerSurfaceInterface;

const wl_interface *shellTypes[] = {&layerSurfaceInterface, &wl_surface_interface, &wl_output_interface,
                                    nullptr, nullptr};
const wl_interface *noTypes[] = {nullptr, nullptr, nullptr, nullptr};

const wl_message shellRequests[] = {
    {"get_layer_surface", "no?ous", shellTypes},
    {"destroy", "3", noTypes},
};
const wl_interface layerShellInterface = {
    WaylandSession::layerShellInterface, 4, 2, shellRequests, 0, nullptr};

const wl_message surfaceRequests[] = {
    {"set_size", "uu", noTypes},
    {"set_anchor", "u", noTypes},
    {"set_exclusive_zone", "i", noTypes},
    {"set_margin", "iiii", noTypes},
    {"set_keyboard_interactivity", "u", noTypes},
    {"get_popup", "o", noTypes},
    {"ack_configure", "u", noTypes},
    {"destroy", "", noTypes},
    {"set_layer", "2u", noTypes},
};
const wl_message surfaceEvents[] = {
    {"configure", "uuu", noTypes},
    {"closed", "", noTypes},
};
const wl_interface layerSurfaceInterface = {"zwlr_layer_surface_v1", 4, 9, surfaceRequests, 2, surfaceEvents};

enum ShellRequest : uint32_t { getLayerSurface = 0 };
enum SurfaceRequest : uint32_t {
    setSize = 0,
    setAnchor = 1,
    setExclusiveZone = 2,
    setMargin = 3,
    setKeyboardInteractivity = 4,
    ackConfigure = 6,
    destroySurface = 7,
};
enum Anchor : uint32_t { anchorTop = 1, anchorBottom = 2, anchorLeft = 4, anchorRight = 8 };
constexpr uint32_t topLayer = 2;
// Version 4 lets another window take the keyboard (and so close the panel); before it, only
// "exclusive" gives the keyboard at all.
constexpr uint32_t keyboardExclusive = 1;
constexpr uint32_t keyboardOnDemand = 2;

// Qt's connection to the compositor, with a queue of our own for the layer shell: its answers
// are read while Qt is in the middle of showing the window.
struct Connection {
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    wl_proxy *shell = nullptr;
    uint32_t version = 0;
};

void announced(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
    auto *connection = static_cast<Connection *>(data);
    if (std::strcmp(interface, layerShellInterface.name) != 0 || connection->shell)
        return;
    connection->version = std::min<uint32_t>(version, 4);
    connection->shell =
        static_cast<wl_proxy *>(wl_registry_bind(registry, name, &layerShellInterface, connection->version));
}
void withdrawn(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener{announced, withdrawn};

Connection &connection() {
    static Connection connection = [] {
        Connection made;
        if (!QGuiApplication::platformName().startsWith(u"wayland"_s))
            return made;
        QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
        made.display =
            native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display")) : nullptr;
        if (!made.display)
            return made;
        made.queue = wl_display_create_queue(made.display);
        auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(made.display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), made.queue);
        wl_registry *registry = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_registry_add_listener(registry, &registryListener, &made);
        wl_display_roundtrip_queue(made.display, made.queue);
        wl_registry_destroy(registry);
        return made;
    }();
    return connection;
}

void onConfigure(void *data, wl_proxy *, uint32_t serial, uint32_t, uint32_t) {
    static_cast<LayerShell *>(data)->configured(serial);
}
void onClosed(void *data, wl_proxy *) {
    static_cast<LayerShell *>(data)->closedByCompositor();
}
struct SurfaceListener {
    void (*configure)(void *, wl_proxy *, uint32_t, uint32_t, uint32_t);
    void (*closed)(void *, wl_proxy *);
};
const SurfaceListener surfaceListener{onConfigure, onClosed};

// The keyboard's events: only its leaving matters; the keymap's file is closed unread.
void onKeymap(void *, wl_keyboard *, uint32_t, int32_t fd, uint32_t) {
    ::close(fd);
}
void onEnter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {}
void onLeave(void *data, wl_keyboard *, uint32_t, wl_surface *surface) {
    static_cast<LayerShell *>(data)->keyboardLeft(surface);
}
void onKey(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onModifiers(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeatInfo(void *, wl_keyboard *, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener{onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeatInfo};

} // namespace

bool LayerShell::available() {
    return connection().shell != nullptr;
}

LayerShell::LayerShell(QWindow *window) : QObject(window), m_window(window) {
    window->create();
    // Qt's window on Wayland is a QObject as well, which tells when its surface comes and goes.
    auto *platformWindow = dynamic_cast<QObject *>(window->handle());
    if (!platformWindow) {
        qCWarning(appLog) << "Das Fenster der Leiste hat keine Wayland-Oberfläche.";
        return;
    }
    connect(platformWindow, SIGNAL(wlSurfaceCreated()), this, SLOT(attach()), Qt::DirectConnection);
    connect(platformWindow, SIGNAL(wlSurfaceDestroyed()), this, SLOT(detach()), Qt::DirectConnection);
}

LayerShell::~LayerShell() {
    detach();
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
}

void LayerShell::setPlace(const PanelPlacement::Anchored &place, QSize size, QScreen *screen) {
    m_place = place;
    m_size = size;
    m_screen = screen;
    if (m_layer) {
        sendPlace();
        wl_surface_commit(m_surface);
    } else if (m_window && !m_window->isVisible()) {
        // Before the first showing: Qt made the surface with the window, before anyone could
        // listen. (A surface already drawn into can no longer take the role.)
        attach();
    }
}

void LayerShell::sendPlace() {
    uint32_t anchor = (m_place.top ? anchorTop : anchorBottom) | (m_place.left ? anchorLeft : anchorRight);
    int top = m_place.top ? m_place.vertical : 0;
    int bottom = m_place.top ? 0 : m_place.vertical;
    int left = m_place.left ? m_place.horizontal : 0;
    int right = m_place.left ? 0 : m_place.horizontal;
    wl_proxy_marshal_flags(m_layer, setSize, nullptr, wl_proxy_get_version(m_layer), 0,
                           uint32_t(std::max(1, m_size.width())), uint32_t(std::max(1, m_size.height())));
    wl_proxy_marshal_flags(m_layer, setAnchor, nullptr, wl_proxy_get_version(m_layer), 0, anchor);
    wl_proxy_marshal_flags(m_layer, setMargin, nullptr, wl_proxy_get_version(m_layer), 0, top, right, bottom,
                           left);
}

void LayerShell::attach() {
    Connection &wayland = connection();
    if (m_layer || !wayland.shell || !m_window)
        return;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    m_surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", m_window));
    if (!m_surface)
        return;
    auto *output =
        m_screen ? static_cast<wl_output *>(native->nativeResourceForScreen("output", m_screen)) : nullptr;
    QByteArray purpose = "quenlor-toolbox-panel";
    m_layer = wl_proxy_marshal_flags(wayland.shell, getLayerSurface, &layerSurfaceInterface, wayland.version,
                                     0, nullptr, m_surface, output, topLayer, purpose.constData());
    wl_proxy_add_listener(
        m_layer, reinterpret_cast<void (**)(void)>(const_cast<SurfaceListener *>(&surfaceListener)), this);
    sendPlace();
    // Held to the screen edge by its anchors, the panel moves aside for bars (zone 0).
    wl_proxy_marshal_flags(m_layer, setExclusiveZone, nullptr, wayland.version, 0, 0);
    wl_proxy_marshal_flags(m_layer, setKeyboardInteractivity, nullptr, wayland.version, 0,
                           wayland.version >= 4 ? keyboardOnDemand : keyboardExclusive);
    wl_surface_commit(m_surface);
    // Qt draws into the surface as soon as this returns; the compositor must have answered first.
    m_configured = false;
    for (int round = 0; round < 4 && !m_configured; ++round)
        if (wl_display_roundtrip_queue(wayland.display, wayland.queue) < 0)
            break;
    if (!m_configured)
        qCWarning(appLog) << "Der Compositor hat die Leiste nicht angenommen.";
    // Some compositors (sway before 1.10) hand the keyboard straight back to a layer surface
    // that lost it to a click on another window: the leave and the enter come together, and Qt,
    // which looks at the keyboard's state only afterwards, never sees the panel deactivated.
    // Our own keyboard hears the leave itself.
    // Asked for only when the seat has a keyboard (Qt made its own): asking a seat without one
    // is a protocol error that ends the connection.
    if (!m_keyboard && native->nativeResourceForIntegration("wl_keyboard")) {
        auto *seat = static_cast<wl_seat *>(native->nativeResourceForIntegration("wl_seat"));
        if (seat) {
            m_keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(m_keyboard, &keyboardListener, this);
        }
    }
    // Later answers (a new size, an output gone) come with Qt's own events.
    wl_proxy_set_queue(m_layer, nullptr);
}

void LayerShell::detach() {
    if (!m_layer)
        return;
    wl_proxy_marshal_flags(m_layer, destroySurface, nullptr, wl_proxy_get_version(m_layer),
                           WL_MARSHAL_FLAG_DESTROY);
    m_layer = nullptr;
    m_surface = nullptr;
}

void LayerShell::configured(uint32_t serial) {
    m_configured = true;
    if (m_layer)
        wl_proxy_marshal_flags(m_layer, ackConfigure, nullptr, wl_proxy_get_version(m_layer), 0, serial);
}

void LayerShell::keyboardLeft(wl_surface *surface) {
    if (surface && surface == m_surface)
        Q_EMIT keyboardLost();
}

void LayerShell::closedByCompositor() {
    // The output went away or the compositor gave the panel up: it closes as if it lost focus.
    if (m_window)
        QMetaObject::invokeMethod(m_window, &QWindow::hide, Qt::QueuedConnection);
}
