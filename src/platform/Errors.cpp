#include "platform/Errors.h"

#include <new>

using namespace Qt::StringLiterals;

QString userFacingDescription(const std::exception &error) {
    if (auto *own = dynamic_cast<const ToolboxError *>(&error))
        return own->message;
    if (auto *platform = dynamic_cast<const PlatformError *>(&error))
        return platform->description;
    // Anything else comes from a library and speaks English: the user gets our own words.
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return u"Nicht genügend Arbeitsspeicher."_s;
    return u"Ein unerwarteter Fehler ist aufgetreten."_s;
}
