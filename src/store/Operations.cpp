#include "store/Operations.h"

#include "catalog/EntryRules.h"
#include "catalog/SourceTraits.h"
#include "install/BundleIdentity.h"
#include "install/Installer.h"
#include "install/KeptArchives.h"
#include "install/PartialDownloads.h"
#include "install/VerifiedArchive.h"
#include "platform/AppLauncher.h"
#include "platform/Background.h"
#include "platform/Errors.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"
#include "store/CatalogueStore.h"
#include "store/InstalledApps.h"
#include "store/PreviousVersions.h"
#include "store/Settings.h"

#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>

using namespace Qt::StringLiterals;

Operations::Operations(Services services, const StoreOptions &options, QObject *parent)
    : QObject(parent), m_services(services), m_options(options) {}

void Operations::setPhases(const PhaseMap &value) {
    if (m_phases == value)
        return;
    m_phases = value;
    Q_EMIT phasesChanged();
}

void Operations::setPhase(const QString &id, const Phase &phase) {
    m_phases.insert(id, phase);
    Q_EMIT phasesChanged();
}

void Operations::setNotice(const std::optional<Notice> &value) {
    if (m_notice == value)
        return;
    m_notice = value;
    Q_EMIT noticeChanged();
}

bool Operations::usesAppStore(const CatalogTool &tool) const {
    return EntryRules::usesAppStore(tool, m_services.installed.copy(tool.id));
}

bool Operations::hasUpdate(const CatalogTool &tool) const {
    return EntryRules::hasUpdate(tool, m_services.installed.copy(tool.id),
                                 m_services.catalogue.appcast(tool.id));
}

namespace {
// A failure as the outcome reports it: the German text, and the way out where one helps.
void setFailure(Outcome &outcome, const QString &name, const std::exception &error) {
    outcome.kind = Outcome::Kind::failed;
    outcome.message = name + u": "_s + userFacingDescription(error);
    auto *noAccess = dynamic_cast<const Installer::NoWriteAccess *>(&error);
    outcome.hint = noAccess && noAccess->userFolderHelps ? Outcome::Hint::userFolder : Outcome::Hint::none;
}
} // namespace

QCoro::Task<Outcome> Operations::install(CatalogTool tool) {
    const QString &name = tool.release.name;
    Outcome outcome = unchangedOutcome(tool.id);
    // The entry's install or rollback runs already: nothing to say.
    if (m_phases.contains(tool.id))
        co_return announce(outcome);
    if (usesAppStore(tool) || tool.release.file.isEmpty()) {
        if (auto page = SourceTraits::pageInsteadOfInstall(tool))
            m_services.workspace.openUrl(*page);
        outcome.kind = Outcome::Kind::handedToPage;
        co_return announce(outcome);
    }
    outcome.kind = Outcome::Kind::refused;
    if (auto reason = tool.unsupportedReason()) {
        outcome.message = name + u": "_s + *reason + u"."_s;
        co_return announce(outcome);
    }
    if (tool.appName().isEmpty()) {
        outcome.message = name + u": Der Katalog nennt keinen gültigen Namen für die App."_s;
        co_return announce(outcome);
    }
    std::optional<InstalledApp> existing;
    if (const InstalledApp *copy = m_services.installed.copy(tool.id))
        existing = *copy;
    QString expected =
        existing ? existing->url.toLocalFile()
                 : m_services.installed.installDirectory().toLocalFile() + u'/' + tool.appName() + u".app"_s;
    auto job = startJob(tool.id);
    // A folder this user cannot write is known before anything is downloaded; so is a lock that
    // cannot be taken.
    std::optional<bool> locked;
    try {
        Installer::checkCanPlace(expected);
        locked = job->lockDestination(expected);
    } catch (const std::exception &error) {
        setFailure(outcome, name, error);
    }
    if (locked == false)
        outcome.message = busyText(tool);
    if (locked != true)
        co_return announce(outcome);
    QPointer<Operations> self(this);
    try {
        auto bound = tool.release.size ? Download::boundForSize(*tool.release.size) : std::nullopt;
        // Named, not a temporary: this compiler destroys temporaries of a co_await expression twice.
        VerifiedArchive::Request request{
            .source = tool.downloadURL(m_services.catalogue.sourceBase()).value_or(QUrl()),
            .sha256 = tool.release.sha256,
            .expectedAtMost = bound.value_or(-1),
            .partialPath = PartialDownloads::pathFor(tool),
            .bundleName = tool.appName() + u".app"_s,
            .team = requiredTeam(tool),
            .trustAnchors = m_options.trustAnchors};
        // An update takes the unchanged files from the archive of the installed version.
        std::optional<KeptArchives::Kept> kept =
            existing && m_services.settings.deltaUpdates() ? KeptArchives::find(tool.id) : std::nullopt;
        if (kept) {
            request.keptArchive = kept->path;
            request.keptSha256 = kept->sha256;
            request.removeDamagedKept = true;
        }
        VerifiedArchive::Result verified = co_await VerifiedArchive::fetch(*job, request);
        BundleIdentity::check(BundleIdentity::read(verified.bundle.toLocalFile()),
                              {.replaced = existing,
                               .foreignIdentity = SourceTraits::foreignIdentity(tool),
                               .makerIdPrefix = BuildConfig::makerIdPrefix()});
        if (existing)
            co_await quit(tool);
        // The copy an update replaces is kept, so that the update can be undone. Installing the
        // same version again keeps the copy of the other version that was kept before.
        // (A newer build of the same version is an update and keeps the replaced copy.)
        bool sameVersion = existing && existing->version == tool.release.version && !hasUpdate(tool);
        // Exactly the path whose lock this install holds (the bundle carries that name).
        co_await placeKeepingReplaced(*job, verified.bundle, expected, existing && !sameVersion);
        // The archive stays for the next update's delta (or goes, when the user does not want it).
        if (m_services.settings.deltaUpdates() && !verified.archive.isEmpty())
            KeptArchives::keep(tool.id, verified.archive, tool.release.sha256);
        else
            KeptArchives::remove(tool.id);
        m_services.installed.rescan();
        if (!existing) {
            outcome.kind = Outcome::Kind::installed;
            outcome.message = name + u" "_s + tool.release.version + u" wurde installiert."_s;
        } else if (sameVersion) {
            outcome.kind = Outcome::Kind::reinstalled;
            outcome.message = name + u" "_s + tool.release.version + u" wurde erneut installiert."_s;
        } else {
            outcome.kind = Outcome::Kind::updated;
            outcome.message = name + u" wurde auf "_s + tool.release.version + u" aktualisiert"_s +
                              job->savedText() + u"."_s;
        }
    } catch (const DownloadCancelled &) {
        outcome.kind = Outcome::Kind::cancelled;
        outcome.message = u"Download von "_s + name + u" abgebrochen."_s;
    } catch (const std::exception &error) {
        setFailure(outcome, name, error);
    }
    if (!self)
        co_return outcome;
    outcome.to = m_services.installed.installedVersion(tool.id);
    co_return announce(outcome);
}

std::unique_ptr<InstallJob> Operations::startJob(const QString &id) {
    auto job = std::make_unique<InstallJob>(id, m_services.network.jobOptions());
    InstallJob *running = job.get();
    m_jobs.insert(id, running);
    connect(running, &InstallJob::phaseChanged, this,
            [this, running] { setPhase(running->id(), running->phase()); });
    // The job ends with its coroutine; so does the entry's phase.
    connect(running, &QObject::destroyed, this, [this, id, running] {
        if (m_jobs.value(id) != running)
            return;
        m_jobs.remove(id);
        if (m_phases.contains(id)) {
            PhaseMap phases = m_phases;
            phases.remove(id);
            setPhases(phases);
        }
    });
    return job;
}

QCoro::Task<> Operations::placeKeepingReplaced(InstallJob &job, QUrl bundle, QString destination,
                                               bool keepReplaced) {
    // The copy that goes is kept in a fresh slot when the user wants to be able to go back; once
    // the placement succeeded, the slot replaces the entry's earlier one.
    QString slot = keepReplaced && m_services.settings.keepPreviousVersion()
                       ? PreviousVersions::newSlot(job.id())
                       : QString();
    QString keepAt = slot.isEmpty() ? QString() : slot + u'/' + QFileInfo(destination).fileName();
    QUrl work = QUrl::fromLocalFile(job.workFolder());
    QUrl target = QUrl::fromLocalFile(destination);
    std::exception_ptr failure;
    // Placement may copy a whole bundle across filesystems: not on the main thread.
    try {
        co_await inBackground([&] { Installer::place(bundle, target, work, keepAt); });
    } catch (...) {
        failure = std::current_exception();
    }
    PreviousVersions::commit(job.id(), slot);
    if (failure)
        std::rethrow_exception(failure);
}

QString Operations::busyText(const CatalogTool &tool) {
    // Another toolbox process (the tray and the command line, say) installs into the same place.
    const QString &name = tool.release.name;
    return name + u": "_s + name +
           u" wird gerade von einem anderen Toolbox-Fenster oder -Befehl installiert."_s;
}

void Operations::cancel(const CatalogTool &tool) {
    if (InstallJob *job = m_jobs.value(tool.id))
        job->cancel();
}

std::pair<qint64, qint64> Operations::transferred(const QString &id) const {
    if (InstallJob *job = m_jobs.value(id))
        return job->transferred();
    return {0, -1};
}

std::optional<QString> Operations::requiredTeam(const CatalogTool &tool) {
    return SourceTraits::requiredTeam(tool, BuildConfig::teamId());
}

Outcome Operations::unchangedOutcome(const QString &id) const {
    std::optional<QString> version = m_services.installed.installedVersion(id);
    return {.kind = Outcome::Kind::unchanged, .id = id, .from = version, .to = version};
}

Outcome Operations::announce(const Outcome &outcome) {
    if (!outcome.message.isEmpty())
        show(noticeText(outcome), outcome.isError());
    return outcome;
}

QString Operations::noticeText(const Outcome &outcome) {
    QString hint = Installer::hintText(outcome.hint);
    return hint.isEmpty() ? outcome.message : outcome.message + u' ' + hint;
}

// The kept copy goes back where the installed one is, through the same placement as an update
// (journal, exchange, move back on failure), and the replaced copy becomes the one to restore.
QCoro::Task<Outcome> Operations::rollback(CatalogTool tool) {
    const QString &name = tool.release.name;
    Outcome outcome = unchangedOutcome(tool.id);
    if (m_phases.contains(tool.id))
        co_return announce(outcome);
    outcome.kind = Outcome::Kind::refused;
    const InstalledApp *copy = m_services.installed.copy(tool.id);
    const InstalledMap &keptCopies = m_services.installed.previousVersions();
    auto kept = keptCopies.constFind(tool.id);
    if (!copy || kept == keptCopies.constEnd()) {
        outcome.message = name + u": Es gibt keine vorherige Version zum Wiederherstellen."_s;
        co_return announce(outcome);
    }
    InstalledApp installed = *copy, previous = *kept;
    QString target = installed.url.toLocalFile();
    auto job = startJob(tool.id);
    std::optional<bool> locked;
    try {
        locked = job->lockDestination(target);
    } catch (const std::exception &error) {
        outcome.kind = Outcome::Kind::failed;
        outcome.message = name + u": "_s + userFacingDescription(error);
    }
    if (locked == false)
        outcome.message = busyText(tool);
    if (locked != true)
        co_return announce(outcome);
    job->setPhase(Phase::installing());
    QPointer<Operations> self(this);
    try {
        // The kept copy lay in the cache folder since the update: it must still be the maker's
        // signed app it was, and the same app as the installed one, before it goes back.
        std::optional<QString> team = requiredTeam(tool);
        co_await VerifiedArchive::checkSignature(previous.url, team, m_options.trustAnchors);
        BundleIdentity::check(BundleIdentity::read(previous.url.toLocalFile()),
                              {.replaced = installed,
                               .foreignIdentity = SourceTraits::foreignIdentity(tool),
                               .makerIdPrefix = BuildConfig::makerIdPrefix(),
                               .olderBuildAllowed = true});
        co_await quit(tool);
        co_await placeKeepingReplaced(*job, previous.url, target, true);
        outcome.kind = Outcome::Kind::restored;
        QString version = previous.version.isEmpty() ? u"die vorherige Version"_s : previous.version;
        outcome.message = name + u" wurde auf "_s + version + u" zurückgesetzt."_s;
    } catch (const std::exception &error) {
        outcome.kind = Outcome::Kind::failed;
        outcome.message = name + u": "_s + userFacingDescription(error);
    }
    if (!self)
        co_return outcome;
    m_services.installed.rescan();
    outcome.to = m_services.installed.installedVersion(tool.id);
    co_return announce(outcome);
}

QCoro::Task<> Operations::quit(CatalogTool tool) {
    auto running = m_services.installed.runningApp(tool);
    if (!running)
        co_return;
    RunningApps::terminate(*running);
    // Other apps that start or quit meanwhile show quickly too.
    m_services.installed.watchProcessesClosely(true);
    auto relax = qScopeGuard([self = QPointer<Operations>(this)] {
        if (self)
            self->m_services.installed.watchProcessesClosely(false);
    });
    for (int round = 0; round < m_options.quitRounds; ++round) {
        if (RunningApps::isTerminated(*running))
            co_return;
        co_await m_services.clock.sleep(m_options.quitPause);
    }
    if (!RunningApps::isTerminated(*running))
        throw ToolboxError(tool.release.name +
                           u" konnte nicht beendet werden. Bitte die App selbst beenden."_s);
}

QCoro::Task<Outcome> Operations::uninstall(CatalogTool tool) {
    Outcome outcome = unchangedOutcome(tool.id);
    const InstalledApp *copy = m_services.installed.copy(tool.id);
    if (!copy) {
        outcome.kind = Outcome::Kind::refused;
        co_return announce(outcome);
    }
    QString path = copy->url.toLocalFile();
    QPointer<Operations> self(this);
    std::optional<QString> failure;
    try {
        co_await quit(tool);
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    if (!self)
        co_return outcome;
    if (!failure)
        failure = m_services.workspace.moveToTrash(path);
    if (failure) {
        outcome.kind = Outcome::Kind::failed;
        outcome.message = tool.release.name + u": "_s + *failure;
        co_return announce(outcome);
    }
    // The copy kept for undoing an update and the archive kept for the next one go with the app.
    PreviousVersions::remove(tool.id);
    KeptArchives::remove(tool.id);
    m_services.installed.rescan();
    outcome.kind = Outcome::Kind::removed;
    outcome.message = tool.release.name + u" wurde in den Papierkorb gelegt."_s;
    outcome.to = m_services.installed.installedVersion(tool.id);
    co_return announce(outcome);
}

QCoro::Task<> Operations::open(CatalogTool tool) {
    const InstalledApp *copy = m_services.installed.copy(tool.id);
    if (!copy)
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
    QPointer<Operations> self(this);
    bool trusted = co_await m_services.installed.mayStart(bundle, *program);
    if (!self)
        co_return;
    if (!trusted) {
        refuse(u"Es liegt in einem Ordner, in den auch andere Benutzer schreiben können, und trägt keine "
               u"gültige Signatur des Herstellers."_s);
        co_return;
    }
    if (auto failure = m_services.workspace.launchApplication(bundle, *program))
        show(tool.release.name + u" konnte nicht gestartet werden: "_s + *failure, true);
}

void Operations::reveal(const CatalogTool &tool) {
    const InstalledApp *copy = m_services.installed.copy(tool.id);
    if (!copy)
        return;
    if (auto failure = m_services.workspace.selectFile(copy->url.toLocalFile()))
        show(tool.release.name + u": "_s + *failure, true);
}

void Operations::show(const QString &text, bool error) {
    Notice notice{QUuid::createUuid(), text, error};
    setNotice(notice);
    clearNoticeLater(notice);
}

QCoro::Task<> Operations::clearNoticeLater(Notice notice) {
    QPointer<Operations> self(this);
    co_await m_services.clock.sleep(notice.isError ? m_options.errorNoticeLifetime
                                                   : m_options.plainNoticeLifetime);
    if (self && m_notice == notice)
        setNotice(std::nullopt);
}
