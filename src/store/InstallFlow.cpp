#include "catalog/SourceTraits.h"
#include "install/BundleIdentity.h"
#include "install/Installer.h"
#include "install/KeptArchives.h"
#include "install/PartialDownloads.h"
#include "install/VerifiedArchive.h"
#include "platform/Background.h"
#include "platform/Errors.h"
#include "store/PreviousVersions.h"
#include "store/ToolboxStore.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
// A failure as the outcome reports it: the German text, and the way out where one helps.
void setFailure(Outcome &outcome, const QString &name, const std::exception &error) {
    outcome.kind = Outcome::Kind::failed;
    outcome.message = name + u": "_s + userFacingDescription(error);
    auto *noAccess = dynamic_cast<const Installer::NoWriteAccess *>(&error);
    outcome.hint = noAccess && noAccess->userFolderHelps ? Outcome::Hint::userFolder : Outcome::Hint::none;
}
} // namespace

QCoro::Task<Outcome> ToolboxStore::install(CatalogTool tool) {
    const QString &name = tool.release.name;
    Outcome outcome = unchangedOutcome(tool.id);
    // The entry's install or rollback runs already: nothing to say.
    if (m_phases.contains(tool.id))
        co_return announce(outcome);
    if (usesAppStore(tool) || tool.release.file.isEmpty()) {
        if (auto page = SourceTraits::pageInsteadOfInstall(tool))
            m_workspace->openUrl(*page);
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
    if (auto copy = m_installed.constFind(tool.id); copy != m_installed.constEnd())
        existing = *copy;
    QString expected = existing ? existing->url.toLocalFile()
                                : installDirectory().toLocalFile() + u'/' + tool.appName() + u".app"_s;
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
    QPointer<ToolboxStore> self(this);
    try {
        auto bound = tool.release.size ? Download::boundForSize(*tool.release.size) : std::nullopt;
        // Named, not a temporary: this compiler destroys temporaries of a co_await expression twice.
        VerifiedArchive::Request request{.source = tool.downloadURL(sourceBase()).value_or(QUrl()),
                                         .sha256 = tool.release.sha256,
                                         .expectedAtMost = bound.value_or(-1),
                                         .partialPath = PartialDownloads::pathFor(tool),
                                         .bundleName = tool.appName() + u".app"_s,
                                         .team = requiredTeam(tool),
                                         .trustAnchors = m_options.trustAnchors};
        // An update takes the unchanged files from the archive of the installed version.
        std::optional<KeptArchives::Kept> kept =
            existing && m_settings.deltaUpdates() ? KeptArchives::find(tool.id) : std::nullopt;
        if (kept) {
            request.keptArchive = kept->path;
            request.keptSha256 = kept->sha256;
            request.removeDamagedKept = true;
        }
        VerifiedArchive::Result verified = co_await VerifiedArchive::fetch(*job, request);
        BundleIdentity::check(BundleIdentity::read(verified.bundle.toLocalFile()),
                              {.replaced = existing,
                               .fromGitHub = SourceTraits::foreignIdentity(tool),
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
        if (m_settings.deltaUpdates() && !verified.archive.isEmpty())
            KeptArchives::keep(tool.id, verified.archive, tool.release.sha256);
        else
            KeptArchives::remove(tool.id);
        rescan();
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
    outcome.to = installedVersion(tool.id);
    co_return announce(outcome);
}

InstallJob::Options ToolboxStore::jobOptions() const {
    return {.network = m_network,
            .limits = m_options.downloadLimits,
            .resumes = m_options.downloadResumes,
            .resumeBackoff = m_options.resumeBackoff};
}

std::unique_ptr<InstallJob> ToolboxStore::startJob(const QString &id) {
    auto job = std::make_unique<InstallJob>(id, jobOptions());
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

QCoro::Task<> ToolboxStore::placeKeepingReplaced(InstallJob &job, QUrl bundle, QString destination,
                                                 bool keepReplaced) {
    // The copy that goes is kept in a fresh slot when the user wants to be able to go back; once
    // the placement succeeded, the slot replaces the entry's earlier one.
    QString slot =
        keepReplaced && m_settings.keepPreviousVersion() ? PreviousVersions::newSlot(job.id()) : QString();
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

QString ToolboxStore::busyText(const CatalogTool &tool) {
    // Another toolbox process (the tray and the command line, say) installs into the same place.
    const QString &name = tool.release.name;
    return name + u": "_s + name +
           u" wird gerade von einem anderen Toolbox-Fenster oder -Befehl installiert."_s;
}

void ToolboxStore::cancel(const CatalogTool &tool) {
    if (InstallJob *job = m_jobs.value(tool.id))
        job->cancel();
}

std::pair<qint64, qint64> ToolboxStore::transferred(const QString &id) const {
    if (InstallJob *job = m_jobs.value(id))
        return job->transferred();
    return {0, -1};
}

std::optional<QString> ToolboxStore::requiredTeam(const CatalogTool &tool) {
    return SourceTraits::requiredTeam(tool, BuildConfig::teamId());
}

std::optional<QString> ToolboxStore::installedVersion(const QString &id) const {
    auto copy = m_installed.constFind(id);
    if (copy == m_installed.constEnd())
        return std::nullopt;
    return copy->version.isEmpty() ? copy->build : copy->version;
}

Outcome ToolboxStore::unchangedOutcome(const QString &id) const {
    std::optional<QString> version = installedVersion(id);
    return {.kind = Outcome::Kind::unchanged, .id = id, .from = version, .to = version};
}

Outcome ToolboxStore::announce(const Outcome &outcome) {
    if (!outcome.message.isEmpty())
        show(noticeText(outcome), outcome.isError());
    return outcome;
}

QString ToolboxStore::noticeText(const Outcome &outcome) {
    QString hint = Installer::hintText(outcome.hint);
    return hint.isEmpty() ? outcome.message : outcome.message + u' ' + hint;
}
