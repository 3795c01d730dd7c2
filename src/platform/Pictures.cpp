/*
 * Provides the table of drawing functions, from linked-in code if present, else from the picture
 * module. The choice is made once, on the first call, and holds for the whole process.
 */
#include "platform/Pictures.h"
#include "platform/Modules.h"
#include "platform/PlatformLog.h"

#include <mutex>

// Defined where the drawing is linked in (PictureDrawing.cpp); null in the command line.
extern "C" const PictureDrawing *quenlorLinkedPictureDrawing() __attribute__((weak));

namespace Pictures {

const PictureDrawing *drawing() {
    static const PictureDrawing *loaded = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // An undefined weak function has a null address, so this asks whether the drawing was
        // linked in.
        if (quenlorLinkedPictureDrawing) {
            loaded = quenlorLinkedPictureDrawing();
            return;
        }
        std::string error;
        using Entry = const PictureDrawing *(*)();
        if (auto entry = reinterpret_cast<Entry>(
                Modules::entry("quenlor-toolbox-pictures.so", "quenlorPictureModule", error)))
            loaded = entry();
        else
            qCWarning(platformLog, "Bilder können nicht gelesen werden: %s", error.c_str());
    });
    // Still null after a failed load, which is not tried again.
    return loaded;
}

} // namespace Pictures
