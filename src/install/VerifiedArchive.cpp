#include "install/VerifiedArchive.h"

#include "install/InstallLog.h"
#include "install/Installer.h"
#include "install/WorkFolders.h"
#include "platform/Background.h"
#include "platform/Errors.h"
#include "platform/Sha256.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace VerifiedArchive {

namespace {
// The German text of a task's failure, or nothing when it succeeded.
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (const std::exception &error) {
        co_return userFacingDescription(error);
    }
    co_return std::nullopt;
}

constexpr auto privateFile = QFile::ReadOwner | QFile::WriteOwner;

// The SHA-256 of the downloaded archive against the catalogue's: hashed as it arrived when one
// answer brought it whole, read again otherwise.
QCoro::Task<> checkDigest(InstallJob &job, QString archive, QString sha256) {
    if (!job.downloadDigest().isEmpty()) {
        Installer::checkDigest(Sha256::hex(job.downloadDigest()), sha256);
        co_return;
    }
    QUrl downloaded = QUrl::fromLocalFile(archive);
    co_await Installer::verifyChecksum(downloaded, sha256);
}

} // namespace

QCoro::Task<QString> download(InstallJob &job, Request request, QString work) {
    QString archive = request.partialPath;
    if (archive.isEmpty())
        archive = WorkFolders::createPrivateFile(work, u"download.zip"_s);
    QString kept = request.keptArchive;
    if (!kept.isEmpty()) {
        // The kept archive lay in a folder since its install: only bytes it still has as checked
        // may go into the new one (the digest of the result decides anyway; this saves a second
        // download after a damaged delta).
        QUrl keptUrl = QUrl::fromLocalFile(kept);
        std::optional<QString> damaged =
            co_await failureOf(Installer::verifyChecksum(keptUrl, request.keptSha256));
        if (damaged) {
            if (request.removeDamagedKept)
                QFile::remove(kept);
            kept.clear();
        }
    }
    bool keepPartial = false;
    std::exception_ptr failure;
    try {
        co_await job.download(request.source, archive, request.expectedAtMost, kept);
        job.setPhase(Phase::verifying());
        std::exception_ptr wrong;
        try {
            co_await checkDigest(job, archive, request.sha256);
        } catch (const ToolboxError &) {
            wrong = std::current_exception();
        }
        if (wrong && job.delta()) {
            // An archive put together from ranges that fails its digest (a server that sent other
            // bytes than asked for, a kept archive changed since its check) is followed by exactly
            // one whole download, checked the same way.
            qCWarning(installLog,
                      "Das aus Änderungen zusammengesetzte Archiv von %s hat eine andere "
                      "Prüfsumme; das ganze Archiv folgt.",
                      qPrintable(request.source.toDisplayString()));
            Download::discard(archive);
            job.setPhase(Phase::downloading(0));
            co_await job.download(request.source, archive, request.expectedAtMost, {});
            job.setPhase(Phase::verifying());
            co_await checkDigest(job, archive, request.sha256);
        } else if (wrong) {
            std::rethrow_exception(wrong);
        }
    } catch (const DownloadInterrupted &) {
        keepPartial = true;
        failure = std::current_exception();
    } catch (const DownloadCancelled &) {
        keepPartial = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!keepPartial || request.partialPath.isEmpty())
            Download::discard(archive);
        std::rethrow_exception(failure);
    }
    co_return archive;
}

QCoro::Task<Result> fetch(InstallJob &job, Request request) {
    if (!request.source.isValid() || request.source.isEmpty())
        throw ToolboxError(u"Ungültige Download-Quelle."_s);
    job.setPhase(Phase::downloading(0));
    QString work = job.workFolder();
    QString archive = co_await download(job, request, work);

    // The checked archive moves into the private work folder and is unpacked from there; where
    // that lies on another filesystem, it is unpacked in place (or copied, when it must be kept)
    // and removed afterwards.
    Result result;
    QString checked = work + u"/download.zip"_s;
    bool inWork = archive == checked;
    if (!inWork) {
        QFile::remove(checked);
        inWork = QFile::rename(archive, checked);
        if (!inWork && request.keepArchive)
            inWork = QFile::copy(archive, checked);
        QFile::remove(Download::validatorPath(archive));
        if (inWork) {
            QFile::setPermissions(checked, privateFile);
            Download::discard(archive);
        }
    }
    QString unpackFrom = inWork ? checked : archive;
    if (inWork)
        result.archive = checked;

    QUrl unpacked = QUrl::fromLocalFile(work + u"/entpackt"_s);
    QUrl packed = QUrl::fromLocalFile(unpackFrom);
    std::exception_ptr failure;
    try {
        // A cancel reaches the unpacking too: it stops at the next entry.
        co_await job.unpack(packed, unpacked);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!inWork)
        Download::discard(archive);
    if (failure)
        std::rethrow_exception(failure);

    result.bundle = Installer::findApp(unpacked);
    // The archive does not choose where its bundle goes: it must carry the bundle under the name
    // by which the installed copy is found, and the bundle is placed at exactly that name.
    QString found = QFileInfo(result.bundle.toLocalFile()).fileName();
    if (!request.bundleName.isEmpty() && found != request.bundleName)
        throw ToolboxError(u"Das Archiv enthält „"_s + found + u"“ statt „"_s + request.bundleName +
                           u"“. Die App wurde nicht installiert."_s);
    co_await checkSignature(result.bundle, request.team, request.trustAnchors);
    job.setPhase(Phase::installing());
    co_return result;
}

QCoro::Task<> checkSignature(QUrl bundle, std::optional<QString> team, QString trustAnchors) {
    co_await inBackground([&] { Installer::verifySignature(bundle, team, trustAnchors); });
}

} // namespace VerifiedArchive
