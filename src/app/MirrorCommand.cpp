#include "app/CommandLine.h"
#include "app/EntryReport.h"
#include "app/TerminalText.h"
#include "catalog/EntryRules.h"
#include "catalog/Fetcher.h"
#include "catalog/MirrorManifest.h"
#include "catalog/UrlPaths.h"
#include "install/PartialDownloads.h"
#include "install/VerifiedArchive.h"
#include "platform/Errors.h"
#include "platform/HeldFolder.h"
#include "store/Operations.h"
#include "store/Settings.h"
#include "store/StoreOptions.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextStream>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// `mirror DIR [ID…]`: a folder that serves as a download source for other machines, as a path or
// behind any web server. Every archive is downloaded through the verified pipeline and checked
// (digest and signature) before it is kept; readers never see a feed that names a missing
// archive: files are written under temporary names and renamed, and the download feed goes last.
// An entry whose new release fails its checks keeps its previous checked release in the feed (or
// stays out of a first mirror); the other entries switch.
//
// The folder may be reachable by others (a share, a group folder): it is held by its descriptor
// and every file in it is used through HeldFolder, never through a link, never blocking on a FIFO,
// never trusting a file of another user. Only files that the mirror itself wrote (listed in its
// manifest) are ever replaced or removed. Two runs into one folder take turns (a lock file), and
// the archive an entry served before stays until the next run, for clients that still hold the
// previous feed.
namespace {

const QString feedPath = u"data/releases.json"_s;
const QString manifestName = u".quenlor-mirror.json"_s;
const QString lockName = u".quenlor-mirror.lock"_s;
// Temporary files of a run, renamed into place when complete; what a killed run left is removed.
const QString stagingName = u".quenlor-mirror-tmp"_s;
constexpr qint64 maximumManifestBytes = 4 << 20;

// Waits for the task and hands on its failure; QCoro::waitFor itself must never see one.
template <typename T> T await(QCoro::Task<T> task) {
    std::exception_ptr failure;
    auto settled = [](QCoro::Task<T> running, std::exception_ptr &caught) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(running);
        } catch (...) {
            caught = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> result = QCoro::waitFor(settled(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

// The validators of an answer, worth keeping for the next conditional request. Nothing when the
// file changed within two seconds of the answer: validators only as fine as a second (nginx's
// ETag and Last-Modified are) could then name a later edit in the same second too.
MirrorManifest::Validators validatorsOf(const Fetcher::Answer &answer) {
    QDateTime modified = Fetcher::httpDate(answer.header("Last-Modified"));
    QDateTime sent = Fetcher::httpDate(answer.header("Date"));
    if (!modified.isValid() || (sent.isValid() && modified.secsTo(sent) < 2))
        return {};
    return {Fetcher::usableValidator(answer.header("ETag")),
            Fetcher::usableValidator(answer.header("Last-Modified"))};
}

// The mirror asks for feeds and icons with their validators, so an unchanged file costs a "304".
Fetcher::Headers conditionalHeaders(const MirrorManifest::Validators &known) {
    Fetcher::Headers headers;
    if (!known.etag.isEmpty())
        headers.append({"If-None-Match", known.etag});
    if (!known.lastModified.isEmpty())
        headers.append({"If-Modified-Since", known.lastModified});
    return headers;
}

struct MirrorRun {
    StoreNetwork &network;
    const QString &trustAnchors;
    HeldFolder &folder;
    HeldFolder &staging;
    MirrorManifest manifest;
    QUrl base;
    bool json;
    QTextStream &out;
    QTextStream &err;
    // Relative paths of the files the new state of the mirror keeps.
    QSet<QString> named;
    // The releases of the mirror's current feed, by id: their archives serve as the kept archives
    // of deltas, and as the fallback of an entry whose new release fails.
    QJsonObject mirrored;

    Fetcher fetcher() const { return Fetcher(network.pool()); }

    void saveManifest() { folder.write(manifestName, manifest.encode(), staging); }

    // Lists the file in the manifest before it is written, so that a run killed in between still
    // knows the file as its own.
    void claim(const QString &relative) {
        if (manifest.files.contains(relative))
            return;
        manifest.files.insert(relative);
        saveManifest();
    }

    // Whether the archive at `file` is the mirror's own, checked copy with this digest: listed in
    // the manifest as checked with it, a regular file of the current user, and its bytes have it.
    bool holdsChecked(const QString &file, const QString &sha256) const {
        QString digest = sha256.toLower();
        return HeldFolder::isPlainRelative(file) && !digest.isEmpty() && manifest.files.contains(file) &&
               manifest.verified.value(file) == digest && folder.ownDigest(file) == digest;
    }

    // An entry's outcome and what its feed entry becomes.
    struct Mirrored {
        EntryReport report;
        // The release the new feed offers for it: the source's, the previous one, or none.
        enum class Serves { current, previous, none } serves = Serves::current;
    };

    Mirrored mirrorArchive(const CatalogTool &tool) {
        const QString &name = tool.release.name;
        const QString &file = tool.release.file;
        QJsonObject before = mirrored.value(tool.id).toObject();
        std::optional<QString> from;
        if (!before.isEmpty())
            from = before.value(u"version"_s).toString();
        auto report = [&](EntryReport::Status status, const QString &message, std::optional<QString> to) {
            return EntryReport{.id = tool.id, .from = from, .to = to, .outcome = status, .message = message};
        };
        if (file.isEmpty())
            return {report(EntryReport::Status::skipped, name + u" hat kein Archiv in der Quelle."_s,
                           tool.release.version)};
        // An archive elsewhere is offered from there; a path that would leave the mirror is not.
        bool elsewhere = !QUrl(file).scheme().isEmpty();
        if (elsewhere || !HeldFolder::isPlainRelative(file))
            return {report(EntryReport::Status::skipped,
                           name + u": Das Archiv liegt nicht unter der Quelle und wird nicht gespiegelt."_s,
                           std::nullopt),
                    elsewhere ? Mirrored::Serves::current : Mirrored::Serves::none};
        // An archive that is the mirror's own, checked copy stays: nothing is transferred.
        if (holdsChecked(file, tool.release.sha256))
            return {report(EntryReport::Status::unchanged, name + u" ist im Spiegel aktuell."_s,
                           tool.release.version)};
        // The archive of the version the mirror holds now: only what changed is fetched.
        QString oldFile = before.value(u"file"_s).toString();
        QString oldSha256 = before.value(u"sha256"_s).toString().toLower();
        QString oldArchive;
        if (oldFile != file && holdsChecked(oldFile, oldSha256))
            oldArchive = folder.pathThroughDescriptor(oldFile);
        InstallJob job(tool.id, network.jobOptions());
        bool terminal = !json;
        int lastDecile = -1;
        QObject::connect(&job, &InstallJob::transferredChanged, &job, [&] {
            auto [received, total] = job.transferred();
            if (!terminal || total <= 0)
                return;
            int decile = int(received * 10 / total);
            if (decile == lastDecile)
                return;
            lastDecile = decile;
            err << TerminalText::clean(name) << u": "_s << decile * 10 << u" %\n"_s;
            err.flush();
        });
        try {
            if (folder.foreignAt(file))
                throw ToolboxError(u"„"_s + file +
                                   u"“ gehört im Spiegel einem anderen Benutzer und wird nicht ersetzt."_s);
            auto bound = tool.release.size ? Download::boundForSize(*tool.release.size) : std::nullopt;
            VerifiedArchive::Result verified = await(VerifiedArchive::fetch(
                job, {.source = tool.downloadURL(base).value_or(QUrl()),
                      .sha256 = tool.release.sha256,
                      .expectedAtMost = bound.value_or(-1),
                      .partialPath = PartialDownloads::pathFor(tool, PartialDownloads::Use::mirror),
                      .bundleName = tool.appName().isEmpty() ? QString() : tool.appName() + u".app"_s,
                      .team = Operations::requiredTeam(tool),
                      .trustAnchors = trustAnchors,
                      .keepArchive = true,
                      .keptArchive = oldArchive,
                      .keptSha256 = oldSha256}));
            if (verified.archive.isEmpty())
                throw ToolboxError(u"Das geprüfte Archiv ist nicht mehr da."_s);
            manifest.verified.remove(file);
            claim(file);
            folder.publish(verified.archive, file, staging);
            manifest.verified.insert(file, tool.release.sha256.toLower());
        } catch (const std::exception &error) {
            QString reason = name + u": "_s + userFacingDescription(error);
            // The previous release stays on offer when its archive is still the checked one.
            if (!before.isEmpty() && holdsChecked(oldFile, oldSha256))
                return {report(EntryReport::Status::failed,
                               reason + u" Der Spiegel bietet weiter Version "_s + *from + u" an."_s, from),
                        Mirrored::Serves::previous};
            return {report(EntryReport::Status::failed, reason + u" Der Spiegel bietet die App nicht an."_s,
                           std::nullopt),
                    Mirrored::Serves::none};
        }
        return {
            report(EntryReport::Status::mirrored,
                   name + u" "_s + tool.release.version + u" wurde gespiegelt"_s + job.savedText() + u"."_s,
                   tool.release.version)};
    }

    // A file of the source written as it is (an update feed, an icon): asked for with the
    // validators of the copy in the mirror. Nothing when the source has none; the bytes otherwise
    // (the mirror's copy after a "not modified"). Other failures throw.
    std::optional<QByteArray> fetchInto(const QString &relative, const QUrl &url) {
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile())
            return std::nullopt;
        MirrorManifest::Validators known = manifest.validators.value(relative);
        Fetcher::Answer answer = await(fetcher().request(url, conditionalHeaders(known)));
        if (answer.status == 304) {
            if (auto kept = readOwn(relative)) {
                named.insert(relative);
                return kept;
            }
            answer = await(fetcher().request(url));
        }
        if (answer.status == 404 || answer.status == 410)
            return std::nullopt;
        Fetcher::check(answer);
        named.insert(relative);
        if (readOwn(relative) != answer.body) {
            claim(relative);
            folder.write(relative, answer.body, staging);
        }
        manifest.validators.insert(relative, validatorsOf(answer));
        return answer.body;
    }

    // The mirror's own copy of a file, when it is one.
    std::optional<QByteArray> readOwn(const QString &relative) const {
        if (!manifest.files.contains(relative))
            return std::nullopt;
        try {
            return folder.read(relative, Fetcher::maximumBytes);
        } catch (const PlatformError &) {
            return std::nullopt;
        }
    }

    static QStringList extrasOf(const CatalogTool &tool) {
        return {u"appcast/"_s + tool.id + u".xml"_s, u"assets/img/"_s + tool.id + u".png"_s};
    }

    // The entry's update feed and icon, when the source has them; a failure is reported but does
    // not stop the mirror (clients do without them, as they do at the source).
    void mirrorExtras(const CatalogTool &tool) {
        for (const QString &relative : extrasOf(tool)) {
            try {
                fetchInto(relative, appendingPath(base, relative));
            } catch (const std::exception &error) {
                // What the mirror had stays.
                if (manifest.files.contains(relative))
                    named.insert(relative);
                err << u"Warnung: "_s << TerminalText::clean(tool.release.name) << u": "_s
                    << TerminalText::clean(userFacingDescription(error)) << u'\n';
                err.flush();
            }
        }
    }
};

} // namespace

int CommandLine::mirror(const QStringList &raw, QTextStream &out, QTextStream &err) {
    bool json = false;
    QStringList positional;
    for (const QString &argument : raw) {
        if (argument == u"--json"_s)
            json = true;
        else if (argument.startsWith(u"--"_s)) {
            err << u"Unbekannte Option „"_s << TerminalText::clean(argument) << u"“.\n"_s << usageText();
            return usage;
        } else
            positional.append(argument);
    }
    if (positional.isEmpty()) {
        err << u"„mirror“ braucht den Ordner des Spiegels.\n"_s << usageText();
        return usage;
    }
    QString mirror = QDir::cleanPath(QFileInfo(positional.takeFirst()).absoluteFilePath());
    QStringList ids = positional;

    // The mirror needs the source, the network and the trust anchors, nothing of what is installed.
    const Settings settings;
    const StoreOptions options{.startBackgroundTasks = false};
    StoreNetwork network(options);
    auto base = Settings::sourceBase(settings.sourceURL());
    if (!base) {
        err << u"Die Download-Quelle in den Einstellungen ist ungültig.\n"_s;
        return failed;
    }
    if (base->isLocalFile() &&
        QFileInfo(base->toLocalFile()).canonicalFilePath() == QFileInfo(mirror).canonicalFilePath() &&
        QFileInfo::exists(mirror)) {
        err << u"Der Spiegel kann nicht die eigene Download-Quelle sein.\n"_s;
        return usage;
    }

    // The folder, its lock, its staging folder and its manifest; any of them unusable (a link,
    // a FIFO, a file or folder of another user, a folder others can write) ends the run.
    std::optional<HeldFolder> folder, staging;
    MirrorManifest manifest;
    try {
        folder.emplace(HeldFolder::open(mirror, true));
        if (!folder->lock(lockName, false)) {
            err << u"Ein anderer Lauf spiegelt gerade in „"_s << TerminalText::clean(mirror)
                << u"“. Dieser Lauf wartet, bis jener fertig ist.\n"_s;
            err.flush();
            folder->lock(lockName, true);
        }
        // The feed's folder is checked before anything is fetched: a run that cannot write its
        // feed there would download every archive for nothing.
        folder->subfolder(QFileInfo(feedPath).path(), true);
        staging = folder->subfolder(stagingName, true);
        ::fchmod(staging->descriptor(), 0700);
        staging->removeOwnFiles();
        manifest =
            MirrorManifest::decode(folder->read(manifestName, maximumManifestBytes).value_or(QByteArray()));
    } catch (const std::exception &error) {
        err << u"Der Spiegel in „"_s << TerminalText::clean(mirror) << u"“ wird nicht verwendet: "_s
            << TerminalText::clean(userFacingDescription(error)) << u'\n';
        return failed;
    }

    MirrorRun run{.network = network,
                  .trustAnchors = options.trustAnchors,
                  .folder = *folder,
                  .staging = *staging,
                  .manifest = manifest,
                  .base = *base,
                  .json = json,
                  .out = out,
                  .err = err};
    // The mirror's current feed, when it is its own.
    std::optional<QByteArray> currentFeed = run.readOwn(feedPath);
    if (currentFeed)
        run.mirrored = QJsonDocument::fromJson(*currentFeed).object().value(u"apps"_s).toObject();

    // The source's feed, asked for with the validators of the last copy written as it came.
    QByteArray feedBytes;
    CatalogTools tools;
    MirrorManifest::Validators feedValidators;
    try {
        QUrl feedUrl = appendingPath(*base, feedPath);
        Fetcher::Answer answer = await(run.fetcher().request(
            feedUrl,
            currentFeed ? conditionalHeaders(manifest.validators.value(feedPath)) : Fetcher::Headers()));
        if (answer.status == 304 && currentFeed) {
            answer.status = 200;
            answer.body = *currentFeed;
        } else if (answer.status == 304) {
            answer = await(run.fetcher().request(feedUrl));
        }
        Fetcher::check(answer);
        feedBytes = answer.body;
        feedValidators = validatorsOf(answer);
        tools = EntryRules::decodeReleases(feedBytes);
        EntryRules::sortByName(tools);
    } catch (const std::exception &error) {
        err << u"Katalog konnte nicht geladen werden: "_s << TerminalText::clean(userFacingDescription(error))
            << u'\n';
        return failed;
    }
    // Downloads of earlier runs continue where they stopped, unless their release is gone.
    PartialDownloads::removeStale(tools, QDateTime::currentDateTime(), PartialDownloads::Use::mirror);

    // Named entries only, when ids are given: the feed then lists just those.
    CatalogTools chosen;
    int status = success;
    for (const QString &id : ids) {
        auto found = std::find_if(tools.cbegin(), tools.cend(),
                                  [&](const CatalogTool &tool) { return tool.id == id; });
        if (found == tools.cend()) {
            EntryReport::unknown(id, u"„"_s + id + u"“ steht nicht im Katalog."_s).print(json, out, err);
            status = usage;
        } else if (!chosen.contains(*found))
            chosen.append(*found);
    }
    if (status != success)
        return status;
    if (ids.isEmpty())
        chosen = tools;

    // Each entry's feed entry: the source's, the previous one the mirror still holds, or none.
    const QJsonObject sourceApps = QJsonDocument::fromJson(feedBytes).object().value(u"apps"_s).toObject();
    QJsonObject apps;
    bool verbatim = ids.isEmpty();
    try {
        for (const CatalogTool &tool : chosen) {
            MirrorRun::Mirrored entry = run.mirrorArchive(tool);
            QJsonObject previous = run.mirrored.value(tool.id).toObject();
            switch (entry.serves) {
            case MirrorRun::Mirrored::Serves::current:
                apps.insert(tool.id, sourceApps.value(tool.id));
                if (HeldFolder::isPlainRelative(tool.release.file))
                    run.named.insert(tool.release.file);
                // The archive the entry served until now stays until the next run.
                if (run.manifest.files.contains(previous.value(u"file"_s).toString()))
                    run.named.insert(previous.value(u"file"_s).toString());
                run.mirrorExtras(tool);
                break;
            case MirrorRun::Mirrored::Serves::previous:
                verbatim = false;
                apps.insert(tool.id, previous);
                run.named.insert(previous.value(u"file"_s).toString());
                for (const QString &extra : MirrorRun::extrasOf(tool))
                    if (run.manifest.files.contains(extra))
                        run.named.insert(extra);
                break;
            case MirrorRun::Mirrored::Serves::none:
                verbatim = false;
                break;
            }
            if (entry.report.outcome == EntryReport::Status::failed)
                status = failed;
            entry.report.print(json, out, err);
        }

        // The feed: as the source has it, or rebuilt from the entries kept. It goes last, once
        // every archive it names is in place.
        QByteArray feed = feedBytes;
        if (!verbatim) {
            QJsonObject document = QJsonDocument::fromJson(feedBytes).object();
            document.insert(u"apps"_s, apps);
            feed = QJsonDocument(document).toJson(QJsonDocument::Indented);
        }
        run.named.insert(feedPath);
        run.claim(feedPath);
        if (currentFeed != feed)
            run.folder.write(feedPath, feed, run.staging);
        if (verbatim)
            run.manifest.validators.insert(feedPath, feedValidators);
        else
            run.manifest.validators.remove(feedPath);

        // What the new feed no longer names goes, now that no reader needs it: only files the
        // mirror wrote, and never through a link.
        const QSet<QString> listed = run.manifest.files;
        for (const QString &file : listed) {
            if (run.named.contains(file))
                continue;
            run.folder.remove(file);
            run.manifest.files.remove(file);
            run.manifest.verified.remove(file);
            run.manifest.validators.remove(file);
        }
        run.saveManifest();
    } catch (const std::exception &error) {
        err << TerminalText::clean(userFacingDescription(error)) << u'\n';
        return failed;
    }
    if (!json)
        out << u"Spiegel in „"_s << TerminalText::clean(mirror) << u"“ ist aktuell.\n"_s;
    return status;
}
