/*
 * Answers questions about one catalogue entry by looking up its installed copy and its appcast by
 * id, then handing both to EntryRules. An id without a match gives a null pointer, which goes on
 * to the rules unchecked. Nothing is cached, so each answer reflects the maps at the time of the
 * call.
 */
#include "store/StoreView.h"

#include "catalog/EntryRules.h"

// The pointer leads into the map itself, so use it at once and don't keep it across a rescan.
const InstalledApp *StoreView::copy(const QString &id) const {
    auto found = installed().constFind(id);
    return found == installed().constEnd() ? nullptr : &*found;
}

const AppcastInfo *StoreView::appcast(const QString &id) const {
    auto found = appcasts().constFind(id);
    return found == appcasts().constEnd() ? nullptr : &*found;
}

std::optional<BundleProcess> runningCopy(const InstalledApp *app) {
    // Null is the normal case of an entry that isn't installed.
    if (!app || !app->bundleID)
        return std::nullopt;
    return RunningApps::firstFromBundle(app->url.toLocalFile(), *app->bundleID);
}

std::optional<BundleProcess> StoreView::runningApp(const CatalogTool &tool) const {
    return runningCopy(copy(tool.id));
}

CatalogTools StoreView::updates() const {
    CatalogTools result;
    for (const auto &tool : tools())
        if (hasUpdate(tool))
            result.append(tool);
    return result;
}

bool StoreView::hasUpdate(const CatalogTool &tool) const {
    return EntryRules::hasUpdate(tool, copy(tool.id), appcast(tool.id));
}

std::optional<QString> StoreView::availableBuild(const CatalogTool &tool) const {
    return EntryRules::availableBuild(tool, appcast(tool.id));
}

bool StoreView::usesAppStore(const CatalogTool &tool) const {
    return EntryRules::usesAppStore(tool, copy(tool.id));
}

ReleaseNotes StoreView::releaseNotes(const CatalogTool &tool) const {
    return EntryRules::releaseNotes(tool, copy(tool.id), appcast(tool.id));
}

std::optional<QString> StoreView::installedVersion(const QString &id) const {
    return EntryRules::installedVersion(copy(id));
}
