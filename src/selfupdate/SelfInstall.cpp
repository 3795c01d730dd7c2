#include "BuildConfig.h"
#include "catalog/NumericCompare.h"
#include "install/Download.h"
#include "install/Installer.h"
#include "install/KeptArchives.h"
#include "install/PartialDownloads.h"
#include "install/VerifiedArchive.h"
#include "platform/Background.h"
#include "platform/Errors.h"
#include "platform/PropertyList.h"
#include "selfupdate/SelfUpdateItem.h"
#include "selfupdate/SelfUpdateLog.h"
#include "selfupdate/SelfUpdater.h"
#include "store/Settings.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
// The toolbox's own archive lies among the kept archives of the maker's apps under its bundle id.
QString keptId() {
    return BuildConfig::bundleId();
}
} // namespace

// Downloads the offered build, checks it exactly as the maker's other apps are checked, puts it
// over the running bundle and starts it. Runs only on the user's click in the update window.
// With the setting `deltaUpdates` on, the archive stays among the kept archives, and the next
// self-update downloads only what changed since.
QCoro::Task<> SelfUpdater::installUpdate() {
    if (m_session.stage != Stage::found || !m_session.item || m_busy)
        co_return;
    if (m_options.bundlePath.isEmpty()) {
        setSession({.stage = Stage::notUpdatable});
        co_return;
    }
    QPointer<SelfUpdater> self(this);
    SelfUpdateItem item = *m_session.item;
    m_busy = true;
    setCanCheck(false);
    setSession({.stage = Stage::downloading, .item = item});
    std::optional<QString> failure;
    QString placed;
    {
        // The job's work folder and locks go when this block ends, before the new build starts.
        InstallJob job(BuildConfig::bundleId(),
                       {.network = m_options.network, .limits = {.idleTimeout = m_options.timeout}});
        connect(&job, &InstallJob::transferredChanged, this, [this, &job, item] {
            auto [received, total] = job.transferred();
            if (total > 0 && m_session.stage == Stage::downloading)
                setSession({.stage = Stage::downloading,
                            .item = item,
                            .progress = double(received) / double(total)});
        });
        connect(&job, &InstallJob::phaseChanged, this, [this, &job, item] {
            if (job.phase().kind != Phase::Kind::downloading)
                setSession({.stage = Stage::installing, .item = item});
        });
        try {
            VerifiedArchive::Result verified = co_await fetchVerifiedBundle(job, item);
            if (!self)
                co_return;
            QUrl bundle = verified.bundle;
            QUrl destination = QUrl::fromLocalFile(m_options.bundlePath);
            QUrl work = QUrl::fromLocalFile(job.workFolder());
            co_await inBackground([&] { Installer::place(bundle, destination, work); });
            placed = m_options.bundlePath;
            // The archive of the build now in place is the next update's base (it leaves the work
            // folder before the job removes it).
            if (!verified.archive.isEmpty() && Settings().deltaUpdates() &&
                !KeptArchives::keep(keptId(), verified.archive, *item.sha256))
                qCWarning(selfUpdateLog, "Das Archiv des Updates konnte nicht behalten werden; "
                                         "das nächste Update lädt das ganze Archiv.");
        } catch (const std::exception &error) {
            failure = userFacingDescription(error);
        }
    }
    if (!self)
        co_return;
    m_busy = false;
    setCanCheck(m_started);
    if (failure) {
        setSession({.stage = Stage::failed,
                    .item = item,
                    .errorText = u"Das Update konnte nicht installiert werden. "_s + *failure});
        co_return;
    }
    setSession({});
    if (m_options.relaunch)
        m_options.relaunch(placed);
}

QCoro::Task<VerifiedArchive::Result> SelfUpdater::fetchVerifiedBundle(InstallJob &job, SelfUpdateItem item) {
    // The feed already left out such items; checked again here, right before the download.
    if (!SelfUpdateFeed::isUsableArchive(item.archiveURL, m_options.allowPlainArchives))
        throw ToolboxError(u"Updates der Toolbox werden nur über eine sichere Verbindung (https) geladen."_s);
    if (!item.sha256)
        throw ToolboxError(u"Der Update-Feed nennt keine Prüfsumme für dieses Update."_s);
    // The same bounds as an app's download: the announced length (when the feed gives one), 4 GiB,
    // the free space. An interrupted download stays for the next attempt, as an app's does.
    qint64 bound = item.length ? Download::boundForSize(QString::number(*item.length)).value_or(-1) : -1;
    // Named, not a temporary: this compiler destroys temporaries of a co_await expression twice.
    VerifiedArchive::Request request{
        .source = item.archiveURL,
        .sha256 = *item.sha256,
        .expectedAtMost = bound,
        .partialPath = PartialDownloads::pathFor(BuildConfig::bundleId(), item.build, *item.sha256),
        .team = m_options.teamId,
        .trustAnchors = m_options.trustAnchors};
    // The archive of the running build, kept by the last self-update, gives the unchanged files:
    // only what changed is downloaded. With the switch off, nothing of the toolbox is kept.
    if (Settings().deltaUpdates()) {
        request.keepArchive = true;
        if (std::optional<KeptArchives::Kept> kept = KeptArchives::find(keptId())) {
            request.keptArchive = kept->path;
            request.keptSha256 = kept->sha256;
            request.removeDamagedKept = true;
        }
    } else {
        KeptArchives::remove(keptId());
    }
    VerifiedArchive::Result verified = co_await VerifiedArchive::fetch(job, request);
    QUrl bundle = verified.bundle;
    // Signed by the maker is not enough: it must also be the toolbox, not another of its apps,
    // and exactly the build the feed announced, newer than the running one (an older signed build
    // could bring back fixed faults).
    auto info = PropertyList::readTextDictionary(bundle.toLocalFile() + u"/Contents/Info.plist"_s);
    QString runningId = PropertyList::readTextDictionary(m_options.bundlePath + u"/Contents/Info.plist"_s)
                            .value_or(QHash<QString, QString>{})
                            .value(u"CFBundleIdentifier"_s);
    if (runningId.isEmpty())
        runningId = BuildConfig::bundleId();
    QString newId = info ? info->value(u"CFBundleIdentifier"_s) : QString();
    if (newId != runningId)
        throw ToolboxError(u"Das Update enthält nicht die Quenlor Toolbox."_s);
    QString newBuild = info ? info->value(u"CFBundleVersion"_s).trimmed() : QString();
    if (newBuild.isEmpty() || numericCompare(newBuild, m_options.runningBuild) <= 0)
        throw ToolboxError(u"Das Update (Build „"_s + newBuild +
                           u"“) ist nicht neuer als die laufende Version (Build „"_s +
                           m_options.runningBuild + u"“). Ältere Versionen werden nicht installiert."_s);
    if (newBuild != item.build)
        throw ToolboxError(u"Das Update enthält Build „"_s + newBuild +
                           u"“ statt des angekündigten Builds „"_s + item.build + u"“."_s);
    co_return verified;
}
