#include "store/InstalledScan.h"
#include "store/PreviousVersions.h"
#include "store/ToolboxStore.h"

#include "platform/ApplicationFolders.h"

using namespace Qt::StringLiterals;

QStringList ToolboxStore::applicationFolders() const {
    return {installDirectory().toLocalFile(), ApplicationFolders::system(), ApplicationFolders::user()};
}

void ToolboxStore::rescan() {
    setInstalled(InstalledScan::scan(m_tools, applicationFolders()));
    syncDesktopEntries();
    // Kept copies go once the user turned keeping them off, wherever that was changed.
    if (!m_settings.keepPreviousVersion())
        PreviousVersions::removeAll();
    // Scanned after the possible removal, so that copies dropped above are no longer offered for a
    // rollback.
    setPreviousVersions(PreviousVersions::scan(m_tools));
}
