#pragma once

#include "catalog/CatalogueSnapshot.h"
#include "store/Settings.h"
#include "store/StoreView.h"

#include <memory>

// The cached catalogue with a fresh scan of the installed copies, for a command that only lists
// them: no network, no operations, no watchers, no menu entries. It reads the merged
// catalogue that the last store kept (CatalogueSnapshot) instead of merging the sources again, so
// that it needs none of their libraries.
class OfflineView : public StoreView {
public:
    // Nothing when this view would not show what a started store shows: no current snapshot of
    // the catalogue, or an interrupted placement that a store's start would first put right.
    static std::unique_ptr<OfflineView> open();

    const CatalogTools &tools() const override { return m_snapshot.tools; }
    const InstalledMap &installed() const override { return m_installed; }
    const AppcastMap &appcasts() const override { return m_snapshot.appcasts; }
    const PhaseMap &phases() const override { return m_phases; }
    const InstalledMap &previousVersions() const override { return m_previousVersions; }
    bool isRefreshing() const override { return false; }
    const std::optional<QDateTime> &lastChecked() const override { return m_lastChecked; }
    const std::optional<QString> &loadError() const override { return m_loadError; }
    bool startsBackgroundTasks() const override { return false; }
    const Settings &settings() const override { return m_settings; }
    std::optional<QUrl> iconURL(const CatalogTool &tool) const override;

private:
    explicit OfflineView(CatalogueSnapshot snapshot) : m_snapshot(std::move(snapshot)) {}

    Settings m_settings;
    CatalogueSnapshot m_snapshot;
    InstalledMap m_installed;
    InstalledMap m_previousVersions;
    // Nothing runs, nothing was loaded or failed in this process.
    PhaseMap m_phases;
    std::optional<QDateTime> m_lastChecked;
    std::optional<QString> m_loadError;
};
