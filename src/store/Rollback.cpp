#include "catalog/SourceTraits.h"
#include "install/BundleIdentity.h"
#include "install/VerifiedArchive.h"
#include "platform/Errors.h"
#include "store/ToolboxStore.h"

using namespace Qt::StringLiterals;

// The kept copy goes back where the installed one is, through the same placement as an update
// (journal, exchange, move back on failure), and the replaced copy becomes the one to restore.
QCoro::Task<Outcome> ToolboxStore::rollback(CatalogTool tool) {
    const QString &name = tool.release.name;
    Outcome outcome = unchangedOutcome(tool.id);
    if (m_phases.contains(tool.id))
        co_return announce(outcome);
    outcome.kind = Outcome::Kind::refused;
    auto copy = m_installed.constFind(tool.id);
    auto kept = m_previousVersions.constFind(tool.id);
    if (copy == m_installed.constEnd() || kept == m_previousVersions.constEnd()) {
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
    QPointer<ToolboxStore> self(this);
    try {
        // The kept copy lay in the cache folder since the update: it must still be the maker's
        // signed app it was, and the same app as the installed one, before it goes back.
        std::optional<QString> team = requiredTeam(tool);
        co_await VerifiedArchive::checkSignature(previous.url, team, m_options.trustAnchors);
        BundleIdentity::check(BundleIdentity::read(previous.url.toLocalFile()),
                              {.replaced = installed,
                               .fromGitHub = SourceTraits::foreignIdentity(tool),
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
    rescan();
    outcome.to = installedVersion(tool.id);
    co_return announce(outcome);
}
