#include "catalog/SourceTraits.h"
#include "install/BundleIdentity.h"
#include "install/Installer.h"
#include "platform/Background.h"
#include "platform/BundleOwnership.h"
#include "platform/DesktopEntries.h"
#include "store/StoreLog.h"
#include "store/ToolboxStore.h"

// Keeps the desktop's menu in step with the installed apps. Runs after every look-up, but does
// work only when the installed copies, the setting or the knowledge of the catalogue changed.
void ToolboxStore::syncDesktopEntries() {
    DesktopSyncState state{m_settings.desktopEntries(), !m_tools.isEmpty(), m_installed, {}};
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
        auto tool = std::find_if(m_tools.cbegin(), m_tools.cend(),
                                 [&](const CatalogTool &candidate) { return candidate.id == app.key(); });
        auto launcher = AppLauncher::fromBundle(app->url.toLocalFile());
        if (launcher && tool != m_tools.cend() && mayGetMenuEntry(*tool, *launcher))
            wanted.append(*launcher);
    }
    // While a bundle's signature is being checked, its entry (if any) stays: a short-lived
    // command-line run must not take away the entry that the tray made.
    bool pending = !m_menuChecksRunning.isEmpty();
    DesktopEntries::sync(wanted, state.catalogueKnown && !pending ? DesktopEntries::Removal::unwanted
                                                                  : DesktopEntries::Removal::bundleGone);
}

bool ToolboxStore::mayGetMenuEntry(const CatalogTool &tool, const AppLauncher &launcher) {
    // A GitHub-hosted app never takes a maker app's entry (its name comes from the identifier).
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
std::optional<bool> ToolboxStore::startVerdict(const QString &bundlePath, const QString &program) const {
    // A bundle that only this user or the administrators could have put there is as trustworthy
    // as anything else the user runs.
    if (BundleOwnership::isOwnedSafely(bundlePath, program))
        return true;
    // Anyone else's bundle (a shared applications folder) must carry a valid signature of the
    // maker, also for a GitHub-hosted app (any signature would do for that, and anyone can make
    // one), checked once for each state of its files.
    QByteArray print = BundleOwnership::fingerprint(bundlePath, program);
    if (auto verdict = m_menuSignatures.constFind(print); verdict != m_menuSignatures.constEnd())
        return *verdict;
    return std::nullopt;
}

QCoro::Task<bool> ToolboxStore::hasMakerSignature(QString bundlePath, QByteArray print) {
    std::optional<QString> team = BuildConfig::teamId();
    QString anchors = m_options.trustAnchors;
    QPointer<ToolboxStore> self(this);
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

QCoro::Task<> ToolboxStore::checkMenuSignature(QString bundlePath, QByteArray print) {
    QPointer<ToolboxStore> self(this);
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
