#pragma once

#include "platform/AppLauncher.h"

#include <QList>
#include <QString>

// The desktop entries of installed apps in $XDG_DATA_HOME/applications, named
// "de.quenlor.toolbox.<bundle id>.desktop" (see AppLauncher::fileStem) and marked by their
// X-Quenlor-Bundle key; entries of earlier versions, "quenlor-<bundle id>.desktop", are renamed.
// Entries without that key, links and files of other names belong to other programs and are never
// touched.
namespace DesktopEntries {

QString folder();

enum class Removal {
    // Our entries that are not wanted are removed.
    unwanted,
    // Only our entries whose bundle is gone are removed: while the catalogue is not known yet,
    // nothing is known about the other ones.
    bundleGone,
};

// Brings our entries in step with the wanted ones: writes each entry (atomically, only when its
// text differs) with its icons, removes our other entries and their icons as `removal` says, and
// tells the desktop's caches when anything changed. True when anything changed. Failures to
// write are silent: the next look-up tries again.
bool sync(const QList<AppLauncher> &wanted, Removal removal = Removal::unwanted);

// Removes all of our entries and their icons.
bool removeAll();

} // namespace DesktopEntries
