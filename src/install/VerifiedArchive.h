#pragma once

#include "install/InstallJob.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

// The one way from an archive on a server (or in a folder) to a bundle that may be installed:
// resumable download, SHA-256 against the catalogue, unpacking without anything unsafe, the
// bundle's shape and name, and its signature. Installs, rollbacks, the toolbox's own update and
// the mirror all go through it, so that what is checked is exactly what gets used.
namespace VerifiedArchive {

struct Request {
    QUrl source;
    // The digest the catalogue gives, lower case hex.
    QString sha256;
    // The most bytes the archive may have (Download::boundForSize); -1 when the feed gives no size.
    qint64 expectedAtMost = -1;
    // Where the download lies while it runs and stays when it is interrupted or cancelled, so that
    // the next attempt continues it (PartialDownloads). Empty: in the work folder, gone with the job.
    QString partialPath;
    // The name the bundle in the archive must have ("Name.app"); empty: the first bundle found.
    QString bundleName;
    // The team whose signature the bundle must carry; nothing for any intact signature.
    std::optional<QString> team;
    QString trustAnchors;
    // The checked archive must stay beside the bundle (for the mirror): copied into the work
    // folder where it cannot be moved there.
    bool keepArchive = false;
    // The archive of the installed version and the digest it was installed with: the download
    // then fetches only what changed. A kept archive whose digest no longer fits is not used, and
    // removed when `removeDamagedKept` says it is ours.
    QString keptArchive;
    QString keptSha256;
    bool removeDamagedKept = false;
};

struct Result {
    // The checked bundle inside the job's work folder.
    QUrl bundle;
    // The checked archive inside the job's work folder; empty unless kept (see keepArchive) or
    // moved there anyway.
    QString archive;
};

// The first steps of fetch: the download (a delta from the kept archive when it checks out) into
// request.partialPath, else into a new file in `work`, and its SHA-256 against the catalogue's. An
// archive put together by a delta that fails its digest is followed by exactly one whole download.
// Returns the checked archive's path; an interrupted or cancelled download stays at partialPath
// for the next attempt, any other failure removes it.
QCoro::Task<QString> download(InstallJob &job, Request request, QString work);

// Runs the whole way in the job's work folder, reporting the job's phases (downloading, verifying,
// installing once the bundle is checked). Throws a ToolboxError or PlatformError with the German
// text for the user, DownloadCancelled when the job was cancelled.
QCoro::Task<Result> fetch(InstallJob &job, Request request);

// The signature check alone, on the thread pool: for a bundle that lay in a folder of ours and must
// still be what was checked when it was installed.
QCoro::Task<> checkSignature(QUrl bundle, std::optional<QString> team, QString trustAnchors);

} // namespace VerifiedArchive
