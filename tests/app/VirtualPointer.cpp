// A mouse click for the session tests, in a compositor without a pointer device: makes a virtual
// pointer on the seat (the wlroots virtual pointer protocol), moves it to the given place on the
// output, presses and releases the left button there and leaves.
//
//   virtual-pointer X Y
//
// Exits with 0 once the compositor has read the click, with 1 on bad arguments, with 2 when the
// compositor offers no virtual pointers, a seat or an output of known size.
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The protocol's two interfaces (zwlr_virtual_pointer_manager_v1 and zwlr_virtual_pointer_v1,
// version 2) as libwayland's tables; the order of the requests is the wire's. Neither sends
// events.
extern const wl_interface pointerInterface;

const wl_interface *noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface *createTypes[] = {&wl_seat_interface, &pointerInterface};
const wl_interface *createWithOutputTypes[] = {&wl_seat_interface, &wl_output_interface, &pointerInterface};

const wl_message managerRequests[] = {
    {"create_virtual_pointer", "?on", createTypes},
    {"destroy", "", noTypes},
    {"create_virtual_pointer_with_output", "2?o?on", createWithOutputTypes},
};
const wl_interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 2, 3, managerRequests, 0, nullptr};

const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes},
};
const wl_interface pointerInterface = {"zwlr_virtual_pointer_v1", 2, 9, pointerRequests, 0, nullptr};

enum ManagerRequest : uint32_t { createVirtualPointer = 0, destroyManager = 1 };
enum PointerRequest : uint32_t { motionAbsolute = 1, button = 2, frame = 4, destroyPointer = 8 };
constexpr uint32_t leftButton = 0x110; // BTN_LEFT
constexpr uint32_t released = 0;
constexpr uint32_t pressed = 1;

struct Globals {
    wl_proxy *manager = nullptr;
    wl_seat *seat = nullptr;
    wl_output *output = nullptr;
    uint32_t managerVersion = 0;
    int32_t width = 0;
    int32_t height = 0;
};

void announced(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, managerInterface.name) == 0 && !globals->manager) {
        globals->managerVersion = std::min<uint32_t>(version, 2);
        globals->manager = static_cast<wl_proxy *>(
            wl_registry_bind(registry, name, &managerInterface, globals->managerVersion));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
        globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !globals->output) {
        globals->output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    }
}
void withdrawn(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener{announced, withdrawn};

void outputGeometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                    const char *, int32_t) {}
// The output's current mode: its size in pixels, the extent of an absolute motion.
void outputMode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto *globals = static_cast<Globals *>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        globals->width = width;
        globals->height = height;
    }
}
void outputDone(void *, wl_output *) {}
void outputScale(void *, wl_output *, int32_t) {}
void outputName(void *, wl_output *, const char *) {}
void outputDescription(void *, wl_output *, const char *) {}
const wl_output_listener outputListener{outputGeometry, outputMode, outputDone,
                                        outputScale,    outputName, outputDescription};

// Milliseconds of the monotonic clock, as input events carry them.
uint32_t now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return uint32_t(time.tv_sec * 1000 + time.tv_nsec / 1000000);
}

bool number(const char *text, uint32_t &value) {
    char *end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    value = uint32_t(parsed);
    return *text && !*end && parsed <= 100000;
}

} // namespace

int main(int argc, char *argv[]) {
    uint32_t x = 0;
    uint32_t y = 0;
    if (argc != 3 || !number(argv[1], x) || !number(argv[2], y)) {
        std::fprintf(stderr, "Aufruf: %s X Y\n", argv[0]);
        return 1;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "Keine Verbindung zum Wayland-Compositor.\n");
        return 2;
    }
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (globals.output) {
        wl_output_add_listener(globals.output, &outputListener, &globals);
        wl_display_roundtrip(display);
    }
    if (!globals.manager || !globals.seat || globals.width <= 0 || globals.height <= 0) {
        std::fprintf(stderr, "Der Compositor bietet keinen virtuellen Zeiger, Sitz oder Bildschirm.\n");
        wl_display_disconnect(display);
        return 2;
    }
    if (x >= uint32_t(globals.width) || y >= uint32_t(globals.height)) {
        std::fprintf(stderr, "%u,%u liegt außerhalb des Bildschirms (%dx%d).\n", x, y, globals.width,
                     globals.height);
        wl_display_disconnect(display);
        return 1;
    }

    wl_proxy *pointer = wl_proxy_marshal_flags(globals.manager, createVirtualPointer, &pointerInterface,
                                               globals.managerVersion, 0, globals.seat, nullptr);
    const uint32_t version = wl_proxy_get_version(pointer);
    wl_proxy_marshal_flags(pointer, motionAbsolute, nullptr, version, 0, now(), x, y, uint32_t(globals.width),
                           uint32_t(globals.height));
    wl_proxy_marshal_flags(pointer, frame, nullptr, version, 0);
    // The compositor has placed the cursor before the button goes down.
    wl_display_roundtrip(display);
    wl_proxy_marshal_flags(pointer, button, nullptr, version, 0, now(), leftButton, pressed);
    wl_proxy_marshal_flags(pointer, frame, nullptr, version, 0);
    wl_display_roundtrip(display);
    wl_proxy_marshal_flags(pointer, button, nullptr, version, 0, now(), leftButton, released);
    wl_proxy_marshal_flags(pointer, frame, nullptr, version, 0);
    const bool read = wl_display_roundtrip(display) >= 0;

    wl_proxy_marshal_flags(pointer, destroyPointer, nullptr, version, WL_MARSHAL_FLAG_DESTROY);
    // The manager's destructor came with version 2; a connection's end frees it as well.
    if (globals.managerVersion >= 2)
        wl_proxy_marshal_flags(globals.manager, destroyManager, nullptr, globals.managerVersion,
                               WL_MARSHAL_FLAG_DESTROY);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return read ? 0 : 2;
}
