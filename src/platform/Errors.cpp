#include "platform/Errors.h"

using namespace Qt::StringLiterals;

QString userFacingDescription(const std::exception &error) {
    if (auto *own = dynamic_cast<const ToolboxError *>(&error))
        return own->message;
    if (auto *platform = dynamic_cast<const PlatformError *>(&error))
        return platform->description;
    return QString::fromUtf8(error.what());
}
