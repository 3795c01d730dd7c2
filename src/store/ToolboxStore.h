#pragma once

#include "store/CatalogueStore.h"
#include "store/InstalledApps.h"
#include "store/Operations.h"
#include "store/Settings.h"
#include "store/StoreOptions.h"
#include "store/StoreView.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>

class Workspace;

// The toolbox's state, made of three owned parts: the catalogue (CatalogueStore), the installed
// apps (InstalledApps) and the operations on entries (Operations), with the settings they share.
// It brings the parts in step (a refresh rescans, a setting's follow-up reaches the part it
// concerns), runs the scheduler, and is the presenters' StoreView of them. Making one does no
// I/O; start() reads what is on disk. Lives on the main thread.
class ToolboxStore : public QObject, public StoreView {
    Q_OBJECT
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)

public:
    using Options = StoreOptions;

    explicit ToolboxStore(Options options, QObject *parent = nullptr);
    ToolboxStore() : ToolboxStore(Options{}) {}
    ~ToolboxStore() override;

    // Finishes what ended toolbox processes left (interrupted placements, work folders), reads
    // the cached catalogue and the kept icons, looks for the installed copies and, when the
    // options say so, starts the scheduler and the watchers. Once, before anything else.
    void start();

    CatalogueStore &catalogue() { return m_catalogue; }
    const CatalogueStore &catalogue() const { return m_catalogue; }
    InstalledApps &installedApps() { return m_installedApps; }
    const InstalledApps &installedApps() const { return m_installedApps; }
    Operations &operations() { return m_operations; }
    const Operations &operations() const { return m_operations; }

    // What the parts hold, as the presenters read it.
    const CatalogTools &tools() const override { return m_catalogue.tools(); }
    const InstalledMap &installed() const override { return m_installedApps.installed(); }
    const AppcastMap &appcasts() const override { return m_catalogue.appcasts(); }
    const PhaseMap &phases() const override { return m_operations.phases(); }
    bool isRefreshing() const override { return m_catalogue.isRefreshing(); }
    const std::optional<QDateTime> &lastChecked() const override { return m_catalogue.lastChecked(); }
    const std::optional<QString> &loadError() const override { return m_catalogue.loadError(); }
    const std::optional<Notice> &notice() const { return m_operations.notice(); }
    const InstalledMap &previousVersions() const override { return m_installedApps.previousVersions(); }
    const QHash<QUrl, QString> &iconFiles() const { return m_catalogue.iconFiles(); }

    // Settings and the values derived from them.
    Settings &settings() { return m_settings; }
    const Settings &settings() const override { return m_settings; }
    // Changes a setting as the settings window and `config` do (Settings::change), then brings
    // this store in step: a rescan or a refresh, as the setting asks.
    std::optional<Settings::Refusal> changeSetting(const QString &name, const QVariant &value);
    // Drops the user's value; the same follow-up.
    std::optional<Settings::Refusal> resetSetting(const QString &name);
    // Whether the scheduler runs (and so refreshes on launch when the settings say so).
    bool startsBackgroundTasks() const override { return m_options.startBackgroundTasks; }
    std::optional<QUrl> sourceBase() const { return m_catalogue.sourceBase(); }
    QUrl installDirectory() const { return m_installedApps.installDirectory(); }

    // Loads the whole catalogue anew, then looks for the installed copies again; never throws;
    // does nothing while another refresh runs. The tray's first refresh of a start, and then one
    // a day, also loads the remote icons.
    QCoro::Task<> refresh();
    QCoro::Task<> loadIcons() { return m_catalogue.loadIcons(); }
    void rescan() { m_installedApps.rescan(); }

    // The operations (see Operations).
    QCoro::Task<Outcome> install(CatalogTool tool) { return m_operations.install(std::move(tool)); }
    QCoro::Task<Outcome> rollback(CatalogTool tool) { return m_operations.rollback(std::move(tool)); }
    QCoro::Task<Outcome> uninstall(CatalogTool tool) { return m_operations.uninstall(std::move(tool)); }
    QCoro::Task<> quit(CatalogTool tool) { return m_operations.quit(std::move(tool)); }
    QCoro::Task<> open(CatalogTool tool) { return m_operations.open(std::move(tool)); }
    void cancel(const CatalogTool &tool) { m_operations.cancel(tool); }
    void reveal(const CatalogTool &tool) { m_operations.reveal(tool); }
    void show(const QString &text, bool error) { m_operations.show(text, error); }
    // Hands a web or App Store page to the desktop.
    void openPage(const QUrl &url);
    std::pair<qint64, qint64> transferred(const QString &id) const { return m_operations.transferred(id); }
    void watchProcessesClosely(bool closely) { m_installedApps.watchProcessesClosely(closely); }
    std::optional<QUrl> iconURL(const CatalogTool &tool) const override { return m_catalogue.iconURL(tool); }

Q_SIGNALS:
    void toolsChanged();
    void installedChanged();
    void appcastsChanged();
    void phasesChanged();
    void isRefreshingChanged();
    void lastCheckedChanged();
    void loadErrorChanged();
    void noticeChanged();
    void previousVersionsChanged();
    void iconFilesChanged();

private:
    // The store's part of a setting change: a rescan or a refresh, as the setting asks.
    void followSettingChange(const QString &name);
    QCoro::Task<> startScheduler();

    const Options m_options;
    Settings m_settings;
    StoreNetwork m_network;
    std::unique_ptr<ContinuousClock> m_ownClock;
    ContinuousClock *m_clock;
    std::unique_ptr<Workspace> m_ownWorkspace;
    Workspace *m_workspace;
    CatalogueStore m_catalogue;
    InstalledApps m_installedApps;
    Operations m_operations;
    std::optional<ContinuousClock::Duration> m_iconsCheckedAt;
};
