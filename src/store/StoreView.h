#pragma once

#include "catalog/AppcastInfo.h"
#include "catalog/CatalogTool.h"
#include "catalog/SourceTraits.h"
#include "install/Phase.h"
#include "platform/RunningApps.h"

#include <QDateTime>
#include <QMap>

class Settings;

using InstalledMap = QMap<QString, InstalledApp>;

// The running process of the installed copy, if one runs.
std::optional<BundleProcess> runningCopy(const InstalledApp *app);

// What the presenters read of the toolbox's state: the catalogue, the installed copies and the
// running operations, and the questions about one entry that follow from them (EntryRules). The
// store is the view of the tray and of the commands; the cached list of `list --offline` is a
// view of its own that needs nothing of the network (OfflineView).
class StoreView {
public:
    virtual ~StoreView() = default;

    virtual const CatalogTools &tools() const = 0;
    virtual const InstalledMap &installed() const = 0;
    virtual const AppcastMap &appcasts() const = 0;
    virtual const PhaseMap &phases() const = 0;
    // The copies that updates replaced, kept per entry so that the update can be undone.
    virtual const InstalledMap &previousVersions() const = 0;
    virtual bool isRefreshing() const = 0;
    virtual const std::optional<QDateTime> &lastChecked() const = 0;
    virtual const std::optional<QString> &loadError() const = 0;
    // Whether the scheduler runs (and so refreshes on launch when the settings say so).
    virtual bool startsBackgroundTasks() const = 0;
    virtual const Settings &settings() const = 0;
    virtual std::optional<QUrl> iconURL(const CatalogTool &tool) const = 0;
    // The running copy of the entry's installed app, if one runs.
    std::optional<BundleProcess> runningApp(const CatalogTool &tool) const;

    // Questions about one entry (EntryRules, with its installed copy and update feed).
    CatalogTools updates() const;
    bool hasUpdate(const CatalogTool &tool) const;
    std::optional<QString> availableBuild(const CatalogTool &tool) const;
    bool usesAppStore(const CatalogTool &tool) const;
    ReleaseNotes releaseNotes(const CatalogTool &tool) const;
    // The version of the entry's installed copy (its build when it has no version).
    std::optional<QString> installedVersion(const QString &id) const;

protected:
    const InstalledApp *copy(const QString &id) const;
    const AppcastInfo *appcast(const QString &id) const;
};
