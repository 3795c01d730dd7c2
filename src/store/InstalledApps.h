#pragma once

#include "catalog/CatalogTool.h"
#include "platform/AppLauncher.h"
#include "platform/ProcessWatcher.h"
#include "store/StoreOptions.h"
#include "store/StoreView.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QUrl>

class CatalogueStore;
class Settings;

// The installed copies of the catalogue's entries and what follows from them: the scan of the
// applications folders, the copies kept for a rollback, the watchers that rescan when something
// changes, the desktop's menu entries and the rule for starting a bundle. Lives on the main
// thread; its fields notify only when they really change.
class InstalledApps : public QObject {
    Q_OBJECT

public:
    // The clock times the watchers' period: it may be null for apps that are only scanned
    // (a command's rescan), never for ones that watch().
    InstalledApps(const Settings &settings, const CatalogueStore &catalogue, const StoreOptions &options,
                  ContinuousClock *clock, QObject *parent = nullptr);

    const InstalledMap &installed() const { return m_installed; }
    // The copies that updates replaced, kept per entry so that the update can be undone.
    const InstalledMap &previousVersions() const { return m_previousVersions; }
    // The entry's installed copy; null when it has none.
    const InstalledApp *copy(const QString &id) const;
    // The version of the entry's installed copy (its build when it has no version).
    std::optional<QString> installedVersion(const QString &id) const;

    // The folder that installs go to, as the settings say.
    QUrl installDirectory() const;
    // The folders searched for installed copies, in order: the install folder, the system's and
    // the user's applications folder.
    QStringList applicationFolders() const;

    // Looks for the installed copy of every entry; notifies only when something changed. Brings
    // the desktop entries in step (setting `desktopEntries`) and drops the kept copies when the
    // settings no longer want them.
    void rescan();
    // Rescans whenever a bundle process starts or quits, the machine wakes or an applications
    // folder changes, and in any case once per watcher period.
    void watch();
    // While at least one caller watches closely (the open panel, a quit that waits), running
    // processes are polled every processPollInterval, otherwise every idleProcessPollInterval.
    // Every true must be followed by one false.
    void watchProcessesClosely(bool closely);
    // The running copy of the entry's installed app, if one runs.
    std::optional<BundleProcess> runningApp(const CatalogTool &tool) const;
    // Whether the program of the bundle may be started as this user, under the rule the menu
    // entries follow: a bundle that another user could have planted or changed needs the maker's
    // valid signature (checked in the background once for each state of its files).
    QCoro::Task<bool> mayStart(QString bundlePath, QString program);

Q_SIGNALS:
    void installedChanged();
    void previousVersionsChanged();

private:
    friend struct StoreProbe;
    void setInstalled(const InstalledMap &value);
    void setPreviousVersions(const InstalledMap &value);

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
    QCoro::Task<> runWatcher();
    void armFolderWatcher();

    const Settings &m_settings;
    const CatalogueStore &m_catalogue;
    const StoreOptions m_options;
    ContinuousClock *m_clock;
    class QFileSystemWatcher *m_folderWatcher = nullptr;
    ProcessWatcher *m_processWatcher = nullptr;
    int m_closeWatchers = 0;

    InstalledMap m_installed;
    InstalledMap m_previousVersions;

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
