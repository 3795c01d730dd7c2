#pragma once

#include "BuildConfig.h"
#include "catalog/AppcastInfo.h"
#include "catalog/CatalogSource.h"
#include "catalog/CatalogTool.h"
#include "catalog/Fetcher.h"
#include "catalog/SourceTraits.h"
#include "install/Download.h"
#include "install/InstallJob.h"
#include "install/Outcome.h"
#include "install/Phase.h"
#include "platform/AppLauncher.h"
#include "platform/ContinuousClock.h"
#include "platform/FileLock.h"
#include "platform/ProcessWatcher.h"
#include "platform/Workspace.h"
#include "store/Notice.h"
#include "store/Settings.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <map>
#include <vector>

using InstalledMap = QMap<QString, InstalledApp>;

// The one owner of the toolbox's state. Lives on the main thread; every observable field has a
// setter that notifies only when the value really changes.
class ToolboxStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)

public:
    struct Options {
        // The tray starts its scheduler and watchers; the command line does not.
        bool startBackgroundTasks = true;
        std::chrono::milliseconds fetchTimeout = Fetcher::defaultTimeout;
        // The whole answer of a feed or lookup must have arrived within this time.
        std::chrono::milliseconds fetchDeadline = Fetcher::defaultDeadline;
        // Idle, speed and size bounds of archive downloads.
        Download::Limits downloadLimits;
        // A dropped or stalled download is resumed this many times, waiting the back-off, then
        // twice that, and so on, before the attempt.
        int downloadResumes = 3;
        std::chrono::milliseconds resumeBackoff = std::chrono::seconds(1);
        // The clock of the scheduler's and watcher's waits; the store makes a BootClock when null.
        ContinuousClock *clock = nullptr;
        // The length of one scheduler hour and the watcher period; shortened by tests.
        ContinuousClock::Duration hour = std::chrono::hours(1);
        // The part of each interval by which an automatic refresh may come early, at random.
        double scheduleSpread = 0.1;
        ContinuousClock::Duration watcherPeriod = std::chrono::seconds(60);
        // Running processes are polled often only while it matters (see watchProcessesClosely).
        std::chrono::milliseconds processPollInterval = std::chrono::seconds(2);
        std::chrono::milliseconds idleProcessPollInterval = std::chrono::seconds(10);
        // Listen for wake-ups on the system bus.
        bool useSystemBus = true;
        // Opening pages and apps, the file manager and the Trash; the store makes a
        // DesktopWorkspace when null.
        Workspace *workspace = nullptr;
        // The trust anchors for the maker's signatures (a PEM file).
        QString trustAnchors = BuildConfig::trustAnchorFile();
        // Quitting a running copy: rounds and the pause between them; notice lifetimes.
        int quitRounds = 50;
        ContinuousClock::Duration quitPause = std::chrono::milliseconds(200);
        ContinuousClock::Duration plainNoticeLifetime = std::chrono::seconds(4);
        ContinuousClock::Duration errorNoticeLifetime = std::chrono::seconds(8);
    };

    explicit ToolboxStore(Options options, QObject *parent = nullptr);
    ToolboxStore() : ToolboxStore(Options{}) {}

    // Observable fields.
    const CatalogTools &tools() const { return m_tools; }
    const InstalledMap &installed() const { return m_installed; }
    const AppcastMap &appcasts() const { return m_appcasts; }
    const PhaseMap &phases() const { return m_phases; }
    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<QDateTime> &lastChecked() const { return m_lastChecked; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<Notice> &notice() const { return m_notice; }
    // The copies that updates replaced, kept per entry so that the update can be undone.
    const InstalledMap &previousVersions() const { return m_previousVersions; }
    // The kept file of each remote catalogue icon (see IconFiles).
    const QHash<QUrl, QString> &iconFiles() const { return m_iconFiles; }

    void setTools(const CatalogTools &value);
    void setInstalled(const InstalledMap &value);
    void setPhases(const PhaseMap &value);
    // Changes one entry in place; always notifies, even when the value is the same.
    void setPhase(const QString &id, const Phase &phase);
    void setIsRefreshing(bool value);
    void setLastChecked(const std::optional<QDateTime> &value);
    void setLoadError(const std::optional<QString> &value);
    void setNotice(const std::optional<Notice> &value);
    void setPreviousVersions(const InstalledMap &value);
    void setIconFiles(const QHash<QUrl, QString> &value);

    // Not observed.
    // What each source of catalogSources() loaded last, under its name (as its cache file holds
    // it); null when it has loaded nothing yet.
    QJsonValue sourceData(const QString &name) const { return m_sourceData.value(name); }
    // Takes data for the named source as a load would and merges again; data it cannot use is
    // refused and the earlier data stays.
    void setSourceData(const QString &name, const QJsonValue &data);
    const CatalogTools &directTools() const { return m_directTools; }

    // Settings and the values derived from them.
    Settings &settings() { return m_settings; }
    const Settings &settings() const { return m_settings; }
    // Changes a setting as the settings window and `config` do (Settings::change), then brings
    // this store in step: a rescan or a refresh, as the setting asks.
    std::optional<Settings::Refusal> changeSetting(const QString &name, const QVariant &value);
    // Drops the user's value; the same follow-up.
    std::optional<Settings::Refusal> resetSetting(const QString &name);
    // Whether the scheduler runs (and so refreshes on launch when the settings say so).
    bool startsBackgroundTasks() const { return m_options.startBackgroundTasks; }
    std::optional<QUrl> sourceBase() const;
    QUrl installDirectory() const;
    Fetcher fetcher() const {
        return Fetcher(m_network, m_options.fetchTimeout, m_options.fetchDeadline, m_responses);
    }
    // What a job of this store downloads with (the store's network, limits and resumes), for
    // work beside the store's own operations (the mirror).
    InstallJob::Options jobOptions() const;
    const QString &trustAnchors() const { return m_options.trustAnchors; }
    // The team whose signature the entry's bundle must carry; nothing for any intact signature.
    static std::optional<QString> requiredTeam(const CatalogTool &tool);

    // Loads the whole catalogue anew; never throws; does nothing while another refresh runs.
    QCoro::Task<> refresh();
    // Loads the remote catalogue icons, or asks whether the kept ones changed; never throws. The
    // tray runs it after its first refresh and then once a day.
    QCoro::Task<> loadIcons();
    // Looks for the installed copy of every entry; notifies only when something changed. Brings
    // the desktop entries of installed apps in step (setting `desktopEntries`).
    void rescan();
    // The folders searched for installed copies, in order: the install folder, the system's and
    // the user's applications folder.
    QStringList applicationFolders() const;

    // Installs or updates the entry and returns how it ended; every outcome ends in one notice
    // (none when the entry's page was opened or its operation runs already). Never throws.
    QCoro::Task<Outcome> install(CatalogTool tool);
    // Puts the kept previous copy of the entry back in place of the installed one, quitting a
    // running copy first; the replaced copy is kept in turn. Ends in one notice.
    // Never throws.
    QCoro::Task<Outcome> rollback(CatalogTool tool);
    // Cancels the entry's running download, if any.
    void cancel(const CatalogTool &tool);
    // Quits the entry's running copy; throws when it does not end in time.
    QCoro::Task<> quit(CatalogTool tool);
    // Moves the installed copy to the Trash; ends in a notice. Never throws.
    QCoro::Task<Outcome> uninstall(CatalogTool tool);
    // Starts the entry's installed app, under the rule the menu entries follow: a bundle that
    // another user could have planted or changed needs the maker's valid signature, and the
    // program must lie inside the bundle. A refusal or failure ends in a German error notice.
    QCoro::Task<> open(CatalogTool tool);
    void reveal(const CatalogTool &tool);
    // Hands a web or App Store page to the desktop.
    void openPage(const QUrl &url) { m_workspace->openUrl(url); }
    // Posts a notice, replacing the current one, and clears it after its lifetime.
    void show(const QString &text, bool error);
    // Bytes received and expected (-1 when unknown) of the entry's running download.
    std::pair<qint64, qint64> transferred(const QString &id) const;
    // The version of the entry's installed copy (its build when it has no version).
    std::optional<QString> installedVersion(const QString &id) const;
    // While at least one caller watches closely (the open panel, a quit that waits), running
    // processes are polled every processPollInterval, otherwise every idleProcessPollInterval.
    // Every true must be followed by one false.
    void watchProcessesClosely(bool closely);
    // The running copy of the entry's installed app, if one runs.
    std::optional<BundleProcess> runningApp(const CatalogTool &tool) const;

    // Questions about one entry.
    CatalogTools updates() const;
    bool hasUpdate(const CatalogTool &tool) const;
    std::optional<QString> availableBuild(const CatalogTool &tool) const;
    bool usesAppStore(const CatalogTool &tool) const;
    ReleaseNotes releaseNotes(const CatalogTool &tool) const;
    std::optional<QUrl> iconURL(const CatalogTool &tool) const;

    // Turns feed bytes into sorted entries; throws a ToolboxError for a feed that is not usable.
    static CatalogTools decode(const QByteArray &bytes);
    // Sorts entries by name the way a file viewer does: case-insensitive, numbers by value; stable.
    static void sortByName(CatalogTools &tools);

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
    // A job for the entry's operation, whose phase the store shows until the job ends.
    std::unique_ptr<InstallJob> startJob(const QString &id);
    // Places the bundle at the destination through the job; with keepReplaced, the replaced copy
    // is kept for a rollback when the settings ask for it.
    QCoro::Task<> placeKeepingReplaced(InstallJob &job, QUrl bundle, QString destination, bool keepReplaced);
    // What an operation on the entry reports until it changes something: unchanged, from and to
    // the installed version.
    Outcome unchangedOutcome(const QString &id) const;
    // Shows the outcome's notice (when it has one) and returns the outcome.
    Outcome announce(const Outcome &outcome);
    // The notice of an outcome: its message and the text of its hint.
    static QString noticeText(const Outcome &outcome);
    static QString busyText(const CatalogTool &tool);
    QCoro::Task<> clearNoticeLater(Notice notice);
    QCoro::Task<> startScheduler();
    void watchInstalledApps();
    QCoro::Task<> runWatcher();
    void armFolderWatcher();
    void apply(const CatalogTools &feedTools);
    void merge();
    void setAppcasts(const AppcastMap &value);
    // Keeps what the source loaded, unless it cannot use it (false).
    bool takeSourceData(const CatalogSource &source, const QJsonValue &data);
    void loadCachedCatalog();
    void syncDesktopEntries();
    // Whether the bundle may get a menu entry now; starts a signature check in the background when
    // that decides and its verdict is not known yet.
    bool mayGetMenuEntry(const CatalogTool &tool, const AppLauncher &launcher);
    QCoro::Task<> checkMenuSignature(QString bundlePath, QByteArray fingerprint);
    // True or false when it is known whether the bundle may be started as this user; nothing
    // when that takes the signature check.
    std::optional<bool> startVerdict(const QString &bundlePath, const QString &program) const;
    // Checks the maker's signature in the background and keeps the verdict for the bundle's state.
    QCoro::Task<bool> hasMakerSignature(QString bundlePath, QByteArray fingerprint);
    QList<QUrl> remoteIconURLs() const;
    void loadKeptIcons();

    Options m_options;
    Settings m_settings;
    NetworkPool *m_network;
    std::shared_ptr<ResponseCache> m_responses;
    ContinuousClock *m_clock;
    std::unique_ptr<Workspace> m_ownWorkspace;
    Workspace *m_workspace;
    // The running operation of each entry.
    QHash<QString, InstallJob *> m_jobs;
    class QFileSystemWatcher *m_folderWatcher = nullptr;
    ProcessWatcher *m_processWatcher = nullptr;
    int m_closeWatchers = 0;

    CatalogTools m_tools;
    InstalledMap m_installed;
    AppcastMap m_appcasts;
    QHash<QString, QJsonValue> m_sourceData;
    CatalogTools m_directTools;
    PhaseMap m_phases;
    bool m_isRefreshing = false;
    std::optional<QDateTime> m_lastChecked;
    std::optional<QString> m_loadError;
    std::optional<Notice> m_notice;
    InstalledMap m_previousVersions;
    QHash<QUrl, QString> m_iconFiles;
    bool m_loadingIcons = false;
    std::optional<ContinuousClock::Duration> m_iconsCheckedAt;

    // What the desktop entries were last brought in step with.
    struct DesktopSyncState {
        bool enabled = true;
        bool catalogueKnown = false;
        InstalledMap installed;
        // BundleOwnership fingerprints: a bundle replaced by another of the same version counts.
        QList<QByteArray> bundles;
        bool operator==(const DesktopSyncState &) const = default;
    };
    std::optional<DesktopSyncState> m_desktopSynced;
    // Verdicts of signature checks of bundles that others could have placed, by their fingerprint
    // (BundleOwnership); a fingerprint being checked has no verdict yet.
    QHash<QByteArray, bool> m_menuSignatures;
    QSet<QByteArray> m_menuChecksRunning;
};
