#include "store/InstalledApps.h"

#include "catalog/EntryRules.h"
#include "catalog/SourceTraits.h"
#include "install/BundleIdentity.h"
#include "install/Installer.h"
#include "platform/ApplicationFolders.h"
#include "platform/Background.h"
#include "platform/BundleOwnership.h"
#include "platform/DesktopEntries.h"
#include "platform/Errors.h"
#include "platform/RunningApps.h"
#include "platform/SleepWatcher.h"
#include "store/CatalogueStore.h"
#include "store/InstalledScan.h"
#include "store/PreviousVersions.h"
#include "store/Settings.h"
#include "store/StoreLog.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>

using namespace Qt::StringLiterals;

InstalledApps::InstalledApps(const Settings &settings, const CatalogueStore &catalogue,
                             const StoreOptions &options, ContinuousClock *clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_catalogue(catalogue), m_options(options), m_clock(clock) {}

void InstalledApps::setInstalled(const InstalledMap &value) {
    if (m_installed == value)
        return;
    m_installed = value;
    Q_EMIT installedChanged();
}

void InstalledApps::setPreviousVersions(const InstalledMap &value) {
    if (m_previousVersions == value)
        return;
    m_previousVersions = value;
    Q_EMIT previousVersionsChanged();
}

const InstalledApp *InstalledApps::copy(const QString &id) const {
    auto found = m_installed.constFind(id);
    return found == m_installed.constEnd() ? nullptr : &*found;
}

std::optional<QString> InstalledApps::installedVersion(const QString &id) const {
    return EntryRules::installedVersion(copy(id));
}

QUrl InstalledApps::installDirectory() const {
    return QUrl::fromLocalFile(m_settings.installFolder());
}

QStringList InstalledApps::applicationFolders() const {
    return InstalledScan::folders(m_settings.installFolder());
}

void InstalledApps::rescan() {
    setInstalled(InstalledScan::scan(m_catalogue.tools(), applicationFolders()));
    syncDesktopEntries();
    // Kept copies go once the user turned keeping them off, wherever that was changed.
    if (!m_settings.keepPreviousVersion())
        PreviousVersions::removeAll();
    setPreviousVersions(PreviousVersions::scan(m_catalogue.tools()));
}

std::optional<BundleProcess> InstalledApps::runningApp(const CatalogTool &tool) const {
    return runningCopy(copy(tool.id));
}

// --- Watchers ---

void InstalledApps::watch() {
    Q_ASSERT(m_clock);
    if (m_processWatcher)
        return;
    m_processWatcher = new ProcessWatcher(
        m_closeWatchers > 0 ? m_options.processPollInterval : m_options.idleProcessPollInterval, this);
    connect(m_processWatcher, &ProcessWatcher::launched, this, &InstalledApps::rescan);
    connect(m_processWatcher, &ProcessWatcher::quit, this, &InstalledApps::rescan);

    auto *sleep = new SleepWatcher(m_options.useSystemBus, this);
    connect(sleep, &SleepWatcher::woke, this, &InstalledApps::rescan);

    m_folderWatcher = new QFileSystemWatcher(this);
    connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        armFolderWatcher();
        rescan();
    });
    armFolderWatcher();
    runWatcher();
}

// Each poll wakes the machine: at idle only every ten seconds, which is enough for a list that
// nobody looks at; quickly while the panel shows it or an install waits for an app to quit.
void InstalledApps::watchProcessesClosely(bool closely) {
    m_closeWatchers = std::max(0, m_closeWatchers + (closely ? 1 : -1));
    if (m_processWatcher)
        m_processWatcher->setInterval(m_closeWatchers > 0 ? m_options.processPollInterval
                                                          : m_options.idleProcessPollInterval);
}

// Watches the applications folders that exist now; called again on every watcher turn, so a
// folder created later is watched from then on.
void InstalledApps::armFolderWatcher() {
    QStringList watched = m_folderWatcher->directories();
    for (const auto &folder : applicationFolders())
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            m_folderWatcher->addPath(folder);
}

QCoro::Task<> InstalledApps::runWatcher() {
    QPointer<InstalledApps> self(this);
    while (self) {
        co_await m_clock->sleep(m_options.watcherPeriod);
        if (!self)
            break;
        armFolderWatcher();
        rescan();
    }
}

// --- Menu entries and starts ---

// Keeps the desktop's menu in step with the installed apps. Runs after every look-up, but does
// work only when the installed copies, the setting or the knowledge of the catalogue changed.
void InstalledApps::syncDesktopEntries() {
    const CatalogTools &tools = m_catalogue.tools();
    DesktopSyncState state{m_settings.desktopEntries(), !tools.isEmpty(), m_installed, {}};
    for (const InstalledApp &app : m_installed)
        state.bundles.append(BundleOwnership::fingerprint(app.url.toLocalFile()));
    if (m_desktopSynced == state)
        return;
    m_desktopSynced = state;
    if (!state.enabled) {
        DesktopEntries::removeAll();
        return;
    }
    QList<AppLauncher> wanted;
    const InstalledMap installed = m_installed;
    for (auto app = installed.constBegin(); app != installed.constEnd(); ++app) {
        if (app->fromAppStore)
            continue;
        auto tool = std::find_if(tools.cbegin(), tools.cend(),
                                 [&](const CatalogTool &candidate) { return candidate.id == app.key(); });
        auto launcher = AppLauncher::fromBundle(app->url.toLocalFile());
        if (launcher && tool != tools.cend() && mayGetMenuEntry(*tool, *launcher))
            wanted.append(*launcher);
    }
    // While a bundle's signature is being checked, its entry (if any) stays: a short-lived
    // command-line run must not take away the entry that the tray made.
    bool pending = !m_menuChecksRunning.isEmpty();
    DesktopEntries::sync(wanted, state.catalogueKnown && !pending ? DesktopEntries::Removal::unwanted
                                                                  : DesktopEntries::Removal::bundleGone);
}

bool InstalledApps::mayGetMenuEntry(const CatalogTool &tool, const AppLauncher &launcher) {
    // An app whose identity is its own (a hosted project's) never takes a maker app's entry.
    if (SourceTraits::foreignIdentity(tool) &&
        BundleIdentity::isMakerIdentifier(launcher.bundleId, BuildConfig::makerIdPrefix()))
        return false;
    if (auto verdict = startVerdict(launcher.bundlePath, launcher.executable))
        return *verdict;
    QByteArray print = BundleOwnership::fingerprint(launcher.bundlePath, launcher.executable);
    if (!m_menuChecksRunning.contains(print)) {
        m_menuChecksRunning.insert(print);
        checkMenuSignature(launcher.bundlePath, print);
    }
    return false;
}

// The rule for every start of an installed app, from the menu or from the toolbox.
std::optional<bool> InstalledApps::startVerdict(const QString &bundlePath, const QString &program) const {
    // A bundle that only this user or the administrators could have put there is as trustworthy
    // as anything else the user runs.
    if (BundleOwnership::isOwnedSafely(bundlePath, program))
        return true;
    // Anyone else's bundle (a shared applications folder) must carry a valid signature of the
    // maker, also for a hosted project's app (any signature would do for that, and anyone can
    // make one), checked once for each state of its files.
    QByteArray print = BundleOwnership::fingerprint(bundlePath, program);
    if (auto verdict = m_menuSignatures.constFind(print); verdict != m_menuSignatures.constEnd())
        return *verdict;
    return std::nullopt;
}

QCoro::Task<bool> InstalledApps::mayStart(QString bundlePath, QString program) {
    if (auto verdict = startVerdict(bundlePath, program))
        co_return *verdict;
    co_return co_await hasMakerSignature(bundlePath, BundleOwnership::fingerprint(bundlePath, program));
}

QCoro::Task<bool> InstalledApps::hasMakerSignature(QString bundlePath, QByteArray print) {
    std::optional<QString> team = BuildConfig::teamId();
    QString anchors = m_options.trustAnchors;
    QPointer<InstalledApps> self(this);
    bool valid = true;
    try {
        // By reference: the values live in this frame, and this compiler mishandles temporaries
        // that own memory in an awaited expression.
        co_await inBackground(
            [&] { Installer::verifySignature(QUrl::fromLocalFile(bundlePath), team, anchors); });
    } catch (const std::exception &error) {
        // Only a start or a menu entry is withheld, and the caller says so where it matters:
        // a command that merely scans folders leaves standard error alone.
        qCInfo(storeLog, "Keine gültige Signatur des Herstellers für %s: %s", qPrintable(bundlePath),
               qPrintable(userFacingDescription(error)));
        valid = false;
    }
    if (self)
        m_menuSignatures.insert(print, valid);
    co_return valid;
}

QCoro::Task<> InstalledApps::checkMenuSignature(QString bundlePath, QByteArray print) {
    QPointer<InstalledApps> self(this);
    co_await hasMakerSignature(bundlePath, print);
    if (!self)
        co_return;
    m_menuChecksRunning.remove(print);
    // A check can end at once, inside the sync that started it: the next sync comes from the
    // event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_desktopSynced.reset();
            syncDesktopEntries();
        },
        Qt::QueuedConnection);
}
