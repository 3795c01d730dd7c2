/*
 * Builds the view in one pass: open() gives up before any scan unless a snapshot can be read, then
 * fills the maps from disk using the view's own tools and settings.
 */
#include "store/OfflineView.h"

#include "install/PlacementJournal.h"
#include "store/InstalledScan.h"
#include "store/PreviousVersions.h"

std::unique_ptr<OfflineView> OfflineView::open() {
    if (PlacementJournal::anyInterrupted())
        return nullptr;
    auto snapshot = CatalogueSnapshot::readCurrent();
    if (!snapshot)
        return nullptr;
    // The private constructor rules out std::make_unique; the snapshot is moved away here, so the
    // scans below read view->tools().
    std::unique_ptr<OfflineView> view(new OfflineView(std::move(*snapshot)));
    view->m_installed =
        InstalledScan::scan(view->tools(), InstalledScan::folders(view->m_settings.installFolder()));
    // A store's scan would first remove the kept copies that the settings no longer want.
    if (view->m_settings.keepPreviousVersion())
        view->m_previousVersions = PreviousVersions::scan(view->tools());
    return view;
}

std::optional<QUrl> OfflineView::iconURL(const CatalogTool &tool) const {
    return SourceTraits::iconURL(tool, m_snapshot.base);
}
