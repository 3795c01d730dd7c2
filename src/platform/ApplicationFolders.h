#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace ApplicationFolders {
// "/Applications", or TOOLBOX_SYSTEM_APPLICATIONS when that is set.
QString system();
// The user's own "~/Applications".
QString user();
// The names of the bundles ("….app") in `folder`, from one listing; nothing when the folder
// cannot be listed (missing, or readable by others only), so that the caller may look for a
// bundle by name instead.
std::optional<QSet<QString>> bundleNames(const QString &folder);
} // namespace ApplicationFolders
