#pragma once

#include "store/StoreView.h"

// The panel's footer line and the two sections of the list.
namespace FooterPresenter {

// "Offline – zeige letzten Stand", "Noch nicht geprüft" or "Zuletzt geprüft: HH:MM Uhr".
QString leftText(const StoreView &store);
// Number of pending updates; the toolbox's own update counts as one more.
qsizetype pendingCount(const StoreView &store, bool selfUpdateAvailable);
// "Alles aktuell", "1 Update" or "N Updates".
QString rightText(qsizetype pending);

} // namespace FooterPresenter

namespace SectionPresenter {
struct Sections {
    CatalogTools installed;
    CatalogTools available;
    CatalogTools updatable;
};
Sections split(const StoreView &store, const CatalogTools &entries);
} // namespace SectionPresenter
