#include "store/InstalledScan.h"
#include "store/ToolboxStore.h"

#include "platform/ApplicationFolders.h"

using namespace Qt::StringLiterals;

QStringList ToolboxStore::applicationFolders() const {
    return {installDirectory().toLocalFile(), ApplicationFolders::system(), ApplicationFolders::user()};
}

void ToolboxStore::rescan() {
    setInstalled(InstalledScan::scan(m_tools, applicationFolders()));
    syncDesktopEntries();
}
