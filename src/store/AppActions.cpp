/*
 * Carries out what the user does with an installed app: quit, uninstall, open and show in its
 * folder. Each action looks the app up in the installed copies first and ends early when there is
 * none. Uninstalling runs through quitting, and results reach the user as an announced outcome or
 * a notice that clears itself after a while. Several actions are coroutines, so the store or its
 * list of copies may change while they wait.
 */
#include "install/KeptArchives.h"
#include "platform/AppLauncher.h"
#include "platform/BundleOwnership.h"
#include "platform/Errors.h"
#include "platform/RunningApps.h"
#include "store/PreviousVersions.h"
#include "store/ToolboxStore.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

std::optional<BundleProcess> ToolboxStore::runningApp(const CatalogTool &tool) const {
    auto copy = m_installed.constFind(tool.id);
    // A copy without a bundle ID counts as not running, since the lookup needs both path and ID.
    if (copy == m_installed.constEnd() || !copy->bundleID)
        return std::nullopt;
    return RunningApps::firstFromBundle(copy->url.toLocalFile(), *copy->bundleID);
}

QCoro::Task<> ToolboxStore::quit(CatalogTool tool) {
    auto running = runningApp(tool);
    if (!running)
        co_return;
    RunningApps::terminate(*running);
    // Other apps that start or quit meanwhile show quickly too.
    watchProcessesClosely(true);
    // The guard runs on every way out, the exception included. It holds a guarded pointer because
    // the store may be gone by then.
    auto relax = qScopeGuard([self = QPointer<ToolboxStore>(this)] {
        if (self)
            self->watchProcessesClosely(false);
    });
    for (int round = 0; round < m_options.quitRounds; ++round) {
        if (RunningApps::isTerminated(*running))
            co_return;
        co_await m_clock->sleep(m_options.quitPause);
    }
    // The loop checks before each pause, so this last look catches an app that ended during the
    // final one.
    if (!RunningApps::isTerminated(*running))
        throw ToolboxError(tool.release.name +
                           u" konnte nicht beendet werden. Bitte die App selbst beenden."_s);
}

QCoro::Task<Outcome> ToolboxStore::uninstall(CatalogTool tool) {
    Outcome outcome = unchangedOutcome(tool.id);
    auto copy = m_installed.constFind(tool.id);
    if (copy == m_installed.constEnd()) {
        outcome.kind = Outcome::Kind::refused;
        co_return announce(outcome);
    }
    // Copied before the wait: a rescan meanwhile may change the installed list and leave the
    // iterator invalid.
    QString path = copy->url.toLocalFile();
    QPointer<ToolboxStore> self(this);
    std::optional<QString> failure;
    try {
        co_await quit(tool);
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    if (!self)
        co_return outcome;
    // Nothing is moved while the app still runs: a failed quit has already filled in the failure.
    if (!failure)
        failure = m_workspace->moveToTrash(path);
    if (failure) {
        outcome.kind = Outcome::Kind::failed;
        outcome.message = tool.release.name + u": "_s + *failure;
        co_return announce(outcome);
    }
    // The copy kept for undoing an update and the archive kept for the next one go with the app.
    PreviousVersions::remove(tool.id);
    KeptArchives::remove(tool.id);
    // The rescan comes before the version is read, so the outcome tells what is installed after
    // the removal.
    rescan();
    outcome.kind = Outcome::Kind::removed;
    outcome.message = tool.release.name + u" wurde in den Papierkorb gelegt."_s;
    outcome.to = installedVersion(tool.id);
    co_return announce(outcome);
}

QCoro::Task<> ToolboxStore::open(CatalogTool tool) {
    auto copy = m_installed.constFind(tool.id);
    if (copy == m_installed.constEnd())
        co_return;
    const QString bundle = copy->url.toLocalFile();
    auto refuse = [&](const QString &reason) {
        show(tool.release.name + u" wurde nicht gestartet: "_s + reason, true);
    };
    std::optional<QString> program = AppLauncher::program(bundle);
    if (!program) {
        refuse(u"Das Programm des Bundles fehlt, ist nicht ausführbar oder liegt außerhalb des Bundles."_s);
        co_return;
    }
    // An empty verdict means it is still undecided; only then is the signature checked, which
    // takes a wait.
    std::optional<bool> trusted = startVerdict(bundle, *program);
    if (!trusted) {
        QPointer<ToolboxStore> self(this);
        bool valid = co_await hasMakerSignature(bundle, BundleOwnership::fingerprint(bundle, *program));
        if (!self)
            co_return;
        trusted = valid;
    }
    if (!*trusted) {
        refuse(u"Es liegt in einem Ordner, in den auch andere Benutzer schreiben können, und trägt keine "
               u"gültige Signatur des Herstellers."_s);
        co_return;
    }
    if (auto failure = m_workspace->launchApplication(bundle, *program))
        show(tool.release.name + u" konnte nicht gestartet werden: "_s + *failure, true);
}

void ToolboxStore::reveal(const CatalogTool &tool) {
    auto copy = m_installed.constFind(tool.id);
    if (copy == m_installed.constEnd())
        return;
    if (auto failure = m_workspace->selectFile(copy->url.toLocalFile()))
        show(tool.release.name + u": "_s + *failure, true);
}

void ToolboxStore::show(const QString &text, bool error) {
    // A new ID for each notice sets it apart from an earlier one with the same text.
    Notice notice{QUuid::createUuid(), text, error};
    setNotice(notice);
    clearNoticeLater(notice);
}

QCoro::Task<> ToolboxStore::clearNoticeLater(Notice notice) {
    QPointer<ToolboxStore> self(this);
    co_await m_clock->sleep(notice.isError ? m_options.errorNoticeLifetime : m_options.plainNoticeLifetime);
    // A newer notice may have taken its place during the wait; that one keeps its own full time.
    if (self && m_notice == notice)
        setNotice(std::nullopt);
}
