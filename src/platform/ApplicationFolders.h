#pragma once

#include <QString>

namespace ApplicationFolders {
// "/Applications", or TOOLBOX_SYSTEM_APPLICATIONS when that is set.
QString system();
// The user's own "~/Applications".
QString user();
} // namespace ApplicationFolders
