/*
 * Builds the three parts around shared settings, network, clock and workspace, and passes their
 * change signals on as its own. start() reads the disk state and may queue the scheduler;
 * refresh() reloads the catalogue and then rescans the installed apps. A changed setting reaches
 * the same two paths through followSettingChange.
 */
#include "store/ToolboxStore.h"

#include "install/PartialDownloads.h"
#include "install/PlacementJournal.h"
#include "install/WorkFolders.h"
#include "platform/Workspace.h"

#include <QPointer>
#include <QTimer>

// A clock or workspace given in the options stays the caller's and has to outlive the store;
// otherwise the store makes and owns one. The parts take references to members declared before
// them, so the declaration order in the header matters.
ToolboxStore::ToolboxStore(Options options, QObject *parent)
    : QObject(parent), m_options(options), m_network(m_options),
      m_ownClock(options.clock ? nullptr : new BootClock),
      m_clock(options.clock ? options.clock : m_ownClock.get()),
      m_ownWorkspace(options.workspace ? nullptr : new DesktopWorkspace),
      m_workspace(options.workspace ? options.workspace : m_ownWorkspace.get()),
      m_catalogue(m_settings, m_network), m_installedApps(m_settings, m_catalogue, m_options, m_clock),
      m_operations({.settings = m_settings,
                    .catalogue = m_catalogue,
                    .installed = m_installedApps,
                    .network = m_network,
                    .workspace = *m_workspace,
                    .clock = *m_clock},
                   m_options) {
    // Each part's change is the store's: the presenters listen here.
    connect(&m_catalogue, &CatalogueStore::toolsChanged, this, &ToolboxStore::toolsChanged);
    connect(&m_catalogue, &CatalogueStore::appcastsChanged, this, &ToolboxStore::appcastsChanged);
    connect(&m_catalogue, &CatalogueStore::isRefreshingChanged, this, &ToolboxStore::isRefreshingChanged);
    connect(&m_catalogue, &CatalogueStore::lastCheckedChanged, this, &ToolboxStore::lastCheckedChanged);
    connect(&m_catalogue, &CatalogueStore::loadErrorChanged, this, &ToolboxStore::loadErrorChanged);
    connect(&m_catalogue, &CatalogueStore::iconFilesChanged, this, &ToolboxStore::iconFilesChanged);
    connect(&m_installedApps, &InstalledApps::installedChanged, this, &ToolboxStore::installedChanged);
    connect(&m_installedApps, &InstalledApps::previousVersionsChanged, this,
            &ToolboxStore::previousVersionsChanged);
    connect(&m_operations, &Operations::phasesChanged, this, &ToolboxStore::phasesChanged);
    connect(&m_operations, &Operations::noticeChanged, this, &ToolboxStore::noticeChanged);
}

// The parts go before the services they hold references to (members in reverse order).
ToolboxStore::~ToolboxStore() = default;

void ToolboxStore::start() {
    // Placements and work folders left behind by toolbox processes that ended during an install.
    PlacementJournal::recoverInterrupted();
    WorkFolders::removeStale();
    m_catalogue.loadCached();
    // Needs the catalogue's tools, so it comes after loadCached().
    PartialDownloads::removeStale(m_catalogue.tools());
    m_installedApps.rescan();
    if (m_options.startBackgroundTasks) {
        // The scheduler begins once start() has returned and the event loop runs.
        QTimer::singleShot(0, this, [this] { startScheduler(); });
        m_installedApps.watch();
    }
}

void ToolboxStore::openPage(const QUrl &url) {
    m_workspace->openUrl(url);
}

QCoro::Task<> ToolboxStore::refresh() {
    if (m_catalogue.isRefreshing())
        co_return;
    // The store may be destroyed while the refresh is suspended; after the co_await no member may
    // be touched until this pointer has been checked.
    QPointer<ToolboxStore> self(this);
    co_await m_catalogue.refresh();
    if (!self)
        co_return;
    // Runs even when the catalogue failed to load; only the icons below depend on success.
    m_installedApps.rescan();
    // Icons change rarely: they are asked for after the first refresh of each start, then daily.
    if (m_options.startBackgroundTasks && !m_catalogue.loadError() &&
        (!m_iconsCheckedAt || m_clock->now() - *m_iconsCheckedAt >= 24 * m_options.hour)) {
        // Noted before the icons load, so the wait counts from the request, whatever its result:
        // with icons asked for at hour 0, a refresh at hour 23 skips them and one at hour 24 asks
        // again.
        m_iconsCheckedAt = m_clock->now();
        m_catalogue.loadIcons();
    }
}

std::optional<Settings::Refusal> ToolboxStore::changeSetting(const QString &name, const QVariant &value) {
    // A refused change returns here, without a rescan or refresh.
    if (auto refusal = m_settings.change(name, value))
        return refusal;
    followSettingChange(name);
    return std::nullopt;
}

std::optional<Settings::Refusal> ToolboxStore::resetSetting(const QString &name) {
    // The failure to remove the value is reported as notWritten, so both setters share one result
    // type.
    if (auto failure = m_settings.remove(name))
        return Settings::Refusal{Settings::Refusal::Kind::notWritten, *failure};
    followSettingChange(name);
    return std::nullopt;
}

void ToolboxStore::followSettingChange(const QString &name) {
    auto key = Settings::key(name);
    if (!key)
        return;
    switch (key->followUp) {
    case Settings::FollowUp::rescan:
        m_installedApps.rescan();
        break;
    case Settings::FollowUp::refresh:
        // Not awaited: the setter returns while the catalogue may still be loading, and
        // isRefreshingChanged and toolsChanged tell the presenters of the progress.
        refresh();
        break;
    case Settings::FollowUp::none:
        break;
    }
}
