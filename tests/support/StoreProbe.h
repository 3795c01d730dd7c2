#pragma once

#include "store/ToolboxStore.h"

// Puts state into a store's parts directly, as a refresh, a scan or an operation would leave it,
// so that a test can start from that state without a feed, bundles or a running job.
struct StoreProbe {
    static void setTools(ToolboxStore &store, const CatalogTools &value) {
        store.catalogue().setTools(value);
    }
    static void setIsRefreshing(ToolboxStore &store, bool value) { store.catalogue().setIsRefreshing(value); }
    static void setLastChecked(ToolboxStore &store, const std::optional<QDateTime> &value) {
        store.catalogue().setLastChecked(value);
    }
    static void setLoadError(ToolboxStore &store, const std::optional<QString> &value) {
        store.catalogue().setLoadError(value);
    }
    static void setSourceData(ToolboxStore &store, const QString &name, const QJsonValue &data) {
        store.catalogue().setSourceData(name, data);
    }
    static void setInstalled(ToolboxStore &store, const InstalledMap &value) {
        store.installedApps().setInstalled(value);
    }
    static void setPreviousVersions(ToolboxStore &store, const InstalledMap &value) {
        store.installedApps().setPreviousVersions(value);
    }
    static void setPhases(ToolboxStore &store, const PhaseMap &value) { store.operations().setPhases(value); }
    static void setPhase(ToolboxStore &store, const QString &id, const Phase &phase) {
        store.operations().setPhase(id, phase);
    }
    static void setNotice(ToolboxStore &store, const std::optional<Notice> &value) {
        store.operations().setNotice(value);
    }
};
