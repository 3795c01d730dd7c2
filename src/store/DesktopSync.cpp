#include "platform/DesktopEntries.h"
#include "store/ToolboxStore.h"

// Keeps the desktop's menu in step with the installed apps. Runs after every look-up, but does
// work only when the installed copies, the setting or the knowledge of the catalogue changed.
void ToolboxStore::syncDesktopEntries() {
    DesktopSyncState state{m_settings.desktopEntries(), !m_tools.isEmpty(), m_installed};
    if (m_desktopSynced == state)
        return;
    m_desktopSynced = state;
    if (!state.enabled) {
        DesktopEntries::removeAll();
        return;
    }
    QList<AppLauncher> wanted;
    for (const InstalledApp &app : m_installed)
        if (!app.fromAppStore)
            if (auto launcher = AppLauncher::fromBundle(app.url.toLocalFile()))
                wanted.append(*launcher);
    DesktopEntries::sync(wanted, state.catalogueKnown ? DesktopEntries::Removal::unwanted
                                                      : DesktopEntries::Removal::bundleGone);
}
