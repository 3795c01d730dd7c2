#include "app/CommandLine.h"
#include "app/EntryReport.h"
#include "app/TerminalText.h"
#include "catalog/UrlPaths.h"
#include "install/Installer.h"
#include "install/PartialDownloads.h"
#include "install/VerifiedArchive.h"
#include "platform/Errors.h"
#include "store/ToolboxStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// `mirror DIR [ID…]`: a folder that serves as a download source for other machines, as a path or
// behind any web server. Every archive is downloaded through the verified pipeline and checked
// (digest and signature) before it is kept; readers never see a feed that names a missing
// archive: files are written under temporary names and renamed, and the download feed goes last,
// only when every archive it names is in place. Only files that the mirror itself wrote (listed
// in its manifest) are ever removed.
namespace {

const QString feedPath = u"data/releases.json"_s;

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
const QString manifestName = u".quenlor-mirror.json"_s;

// A path inside the mirror from feed text ("downloads/Notizwerk-1.2.zip"): relative, each part a
// plain file name without control characters, not hidden, not "." or "..".
bool isSafeRelativePath(const QString &path) {
    if (path.isEmpty() || path.size() > 1024 || path.startsWith(u'/'))
        return false;
    const QStringList parts = path.split(u'/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part.startsWith(u'.') || part.size() > 255 || part.contains(u'\\'))
            return false;
        for (QChar c : part)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                return false;
    }
    return true;
}

// Whether the path is a link or lies below one inside the mirror: such a file is never written
// through or removed.
bool passesThroughLink(const QString &mirror, const QString &relative) {
    QString at = mirror;
    for (const QString &part : relative.split(u'/')) {
        at += u'/' + part;
        struct stat info {};
        if (::lstat(QFile::encodeName(at).constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return true;
    }
    return false;
}

void writeAtomically(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw ToolboxError(u"„"_s + path + u"“ konnte nicht geschrieben werden."_s);
}

// Puts the checked archive at its place in the mirror: copied beside it under a temporary name,
// then renamed, so that a reader sees the old file or the whole new one.
void publishArchive(const QString &checked, const QString &target) {
    QDir().mkpath(QFileInfo(target).absolutePath());
    QString temporary =
        QFileInfo(target).absolutePath() + u"/."_s + QFileInfo(target).fileName() + u".quenlor-tmp"_s;
    QFile::remove(temporary);
    if (!QFile::rename(checked, temporary) && !QFile::copy(checked, temporary))
        throw ToolboxError(u"„"_s + target + u"“ konnte nicht geschrieben werden."_s);
    QFile::setPermissions(temporary,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        throw ToolboxError(u"„"_s + target + u"“ konnte nicht geschrieben werden."_s);
    }
}

QSet<QString> readManifest(const QString &mirror) {
    QSet<QString> files;
    QFile file(mirror + u'/' + manifestName);
    if (!file.open(QIODevice::ReadOnly))
        return files;
    const QJsonArray list = QJsonDocument::fromJson(file.read(4 << 20)).object().value(u"files"_s).toArray();
    for (const auto &value : list)
        if (isSafeRelativePath(value.toString()))
            files.insert(value.toString());
    return files;
}

// An optional file of the source (an update feed, an icon): its bytes, nothing when the source has
// none; other failures throw.
std::optional<QByteArray> fetchOptional(const Fetcher &fetcher, const QUrl &url) {
    if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile())
        return std::nullopt;
    Fetcher::Answer answer = await(fetcher.request(url));
    if (answer.status == 404 || answer.status == 410)
        return std::nullopt;
    Fetcher::check(answer);
    return answer.body;
}

// The mirror asks for every file anew: a "not modified" from a server whose validators are only as
// fine as a second (a feed edited twice in one second) would keep an older file in the mirror.
Fetcher freshFetcher(const ToolboxStore &store) {
    return Fetcher(store.jobOptions().network);
}

struct MirrorRun {
    ToolboxStore &store;
    QString mirror;
    QUrl base;
    bool json;
    QTextStream &out;
    QTextStream &err;
    // Relative paths of the files this run names.
    QSet<QString> named;
    // The releases of the mirror's current feed, by id: an archive of an earlier version that is
    // still there serves as the kept archive of a delta.
    QJsonObject mirrored;

    EntryReport report(const CatalogTool &tool, EntryReport::Status status, const QString &message) const {
        return {.id = tool.id, .to = tool.release.version, .outcome = status, .message = message};
    }

    // The entry's archive, checked; its report.
    EntryReport mirrorArchive(const CatalogTool &tool) {
        const QString &name = tool.release.name;
        const QString &file = tool.release.file;
        if (file.isEmpty())
            return report(tool, EntryReport::Status::skipped, name + u" hat kein Archiv in der Quelle."_s);
        if (!isSafeRelativePath(file) || !QUrl(file).scheme().isEmpty())
            return report(tool, EntryReport::Status::skipped,
                          name + u": Das Archiv liegt nicht unter der Quelle und wird nicht gespiegelt."_s);
        if (passesThroughLink(mirror, file))
            return report(tool, EntryReport::Status::failed,
                          name + u": „"_s + file +
                              u"“ ist im Spiegel ein Verweis und wird nicht überschrieben."_s);
        named.insert(file);
        QString target = mirror + u'/' + file;
        // An archive that is there with the right digest stays: nothing is transferred.
        if (QFileInfo(target).isFile() && Installer::sha256Hex(target) == tool.release.sha256.toLower())
            return report(tool, EntryReport::Status::unchanged, name + u" ist im Spiegel aktuell."_s);
        // The archive of the version the mirror holds now: only what changed is fetched.
        QJsonObject before = mirrored.value(tool.id).toObject();
        QString oldFile = before.value(u"file"_s).toString();
        QString oldArchive;
        if (oldFile != file && isSafeRelativePath(oldFile) && !passesThroughLink(mirror, oldFile) &&
            QFileInfo(mirror + u'/' + oldFile).isFile())
            oldArchive = mirror + u'/' + oldFile;
        InstallJob job(tool.id, store.jobOptions());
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
            auto bound = tool.release.size ? Download::boundForSize(*tool.release.size) : std::nullopt;
            VerifiedArchive::Result verified = await(VerifiedArchive::fetch(
                job, {.source = tool.downloadURL(base).value_or(QUrl()),
                      .sha256 = tool.release.sha256,
                      .expectedAtMost = bound.value_or(-1),
                      .partialPath = PartialDownloads::pathFor(tool),
                      .bundleName = tool.appName().isEmpty() ? QString() : tool.appName() + u".app"_s,
                      .team = ToolboxStore::requiredTeam(tool),
                      .trustAnchors = store.trustAnchors(),
                      .keepArchive = true,
                      .keptArchive = oldArchive,
                      .keptSha256 = before.value(u"sha256"_s).toString()}));
            if (verified.archive.isEmpty())
                throw ToolboxError(u"Das geprüfte Archiv ist nicht mehr da."_s);
            publishArchive(verified.archive, target);
        } catch (const std::exception &error) {
            return report(tool, EntryReport::Status::failed, name + u": "_s + userFacingDescription(error));
        }
        return report(tool, EntryReport::Status::mirrored,
                      name + u" "_s + tool.release.version + u" wurde gespiegelt"_s + job.savedText() +
                          u"."_s);
    }

    // The entry's update feed and icon, when the source has them; a failure is reported but does
    // not stop the mirror (clients do without them, as they do at the source).
    void mirrorExtras(const CatalogTool &tool) {
        const Fetcher fetcher = freshFetcher(store);
        const QStringList extras{u"appcast/"_s + tool.id + u".xml"_s, u"assets/img/"_s + tool.id + u".png"_s};
        for (const QString &relative : extras) {
            try {
                if (passesThroughLink(mirror, relative))
                    continue;
                auto bytes = fetchOptional(fetcher, appendingPath(base, relative));
                if (!bytes)
                    continue;
                named.insert(relative);
                QString target = mirror + u'/' + relative;
                QFile current(target);
                if (current.open(QIODevice::ReadOnly) && current.size() == bytes->size() &&
                    current.readAll() == *bytes)
                    continue;
                writeAtomically(target, *bytes);
            } catch (const std::exception &error) {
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

    ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
    auto base = store.sourceBase();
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
    if (!QDir().mkpath(mirror) || !QFileInfo(mirror).isDir() || QFileInfo(mirror).isSymLink()) {
        err << u"Der Ordner „"_s << TerminalText::clean(mirror) << u"“ kann nicht angelegt werden.\n"_s;
        return failed;
    }

    QByteArray feedBytes;
    CatalogTools tools;
    try {
        feedBytes = await(freshFetcher(store).fetch(appendingPath(*base, feedPath)));
        tools = ToolboxStore::decode(feedBytes);
    } catch (const std::exception &error) {
        err << u"Katalog konnte nicht geladen werden: "_s << TerminalText::clean(userFacingDescription(error))
            << u'\n';
        return failed;
    }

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

    MirrorRun run{.store = store, .mirror = mirror, .base = *base, .json = json, .out = out, .err = err};
    {
        QFile current(mirror + u'/' + feedPath);
        if (current.open(QIODevice::ReadOnly))
            run.mirrored = QJsonDocument::fromJson(current.read(Fetcher::maximumBytes))
                               .object()
                               .value(u"apps"_s)
                               .toObject();
    }
    bool complete = true;
    // Entries whose archive path the mirror cannot hold stay out of its feed.
    QSet<QString> left;
    for (const CatalogTool &tool : chosen) {
        EntryReport entry = run.mirrorArchive(tool);
        if (entry.outcome == EntryReport::Status::failed) {
            complete = false;
            status = failed;
        }
        if (entry.outcome == EntryReport::Status::skipped && !tool.release.file.isEmpty() &&
            QUrl(tool.release.file).scheme().isEmpty())
            left.insert(tool.id);
        if (entry.outcome != EntryReport::Status::failed)
            run.mirrorExtras(tool);
        entry.print(json, out, err);
    }
    if (!complete) {
        err << u"Der Spiegel wurde nicht umgestellt: Sein Katalog bleibt, wie er war.\n"_s;
        return failed;
    }

    // The feed: as the source has it, or with the named entries only, without those left out.
    QByteArray feed = feedBytes;
    if (!ids.isEmpty() || !left.isEmpty()) {
        QJsonObject document = QJsonDocument::fromJson(feedBytes).object();
        QJsonObject apps = document.value(u"apps"_s).toObject();
        QJsonObject kept;
        for (const CatalogTool &tool : chosen)
            if (!left.contains(tool.id))
                kept.insert(tool.id, apps.value(tool.id));
        document.insert(u"apps"_s, kept);
        feed = QJsonDocument(document).toJson(QJsonDocument::Indented);
    }
    QSet<QString> before = readManifest(mirror);
    run.named.insert(feedPath);
    try {
        if (passesThroughLink(mirror, feedPath))
            throw ToolboxError(u"„"_s + feedPath + u"“ ist im Spiegel ein Verweis."_s);
        // The manifest first names old and new files, so that a run stopped after the feed still
        // removes what is no longer named the next time.
        QJsonArray listed;
        for (const QString &file : before + run.named)
            listed.append(file);
        writeAtomically(mirror + u'/' + manifestName,
                        QJsonDocument(QJsonObject{{u"files"_s, listed}}).toJson());
        writeAtomically(mirror + u'/' + feedPath, feed);
    } catch (const std::exception &error) {
        err << TerminalText::clean(userFacingDescription(error)) << u'\n';
        return failed;
    }
    // What the new feed no longer names goes, now that no reader needs it.
    for (const QString &file : before) {
        if (run.named.contains(file) || passesThroughLink(mirror, file))
            continue;
        QString path = mirror + u'/' + file;
        if (QFileInfo(path).isFile())
            QFile::remove(path);
    }
    QJsonArray listed;
    for (const QString &file : run.named)
        listed.append(file);
    try {
        writeAtomically(mirror + u'/' + manifestName,
                        QJsonDocument(QJsonObject{{u"files"_s, listed}}).toJson());
    } catch (const std::exception &error) {
        err << TerminalText::clean(userFacingDescription(error)) << u'\n';
        return failed;
    }
    if (!json)
        out << u"Spiegel in „"_s << TerminalText::clean(mirror) << u"“ ist aktuell.\n"_s;
    return status;
}
