#pragma once

#include <QtGlobal>

namespace SystemVersion {
// Major version of the running system: the kernel's major release number, or the value of
// TOOLBOX_OS_VERSION when that is set to a number.
qint64 major();
} // namespace SystemVersion
