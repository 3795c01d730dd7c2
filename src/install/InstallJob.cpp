/*
 * Runs the parts of a job that can be stopped, downloading and unpacking, and holds the work
 * folder and locks around them. The link is m_abort: download() and unpack() put there whatever
 * ends the current wait, and cancel() acts only while it is filled. The cancel flag is never
 * lowered again, so a cancelled job refuses later downloads too. Locks from lockDestination() and
 * workFolder() share one list and last until the destructor.
 */
#include "install/InstallJob.h"

#include "catalog/ByteCount.h"
#include "install/InstallLog.h"
#include "install/Installer.h"
#include "install/WorkFolders.h"
#include "platform/Errors.h"
#include "platform/FileMoves.h"
#include "platform/NetworkErrors.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <cerrno>

using namespace Qt::StringLiterals;

InstallJob::InstallJob(QString id, Options options, QObject *parent)
    : QObject(parent), m_id(std::move(id)), m_options(std::move(options)) {}

InstallJob::~InstallJob() {
    // The folder goes first, while its lock still tells other toolbox processes to keep off it.
    if (!m_workFolder.isEmpty() && !FileMoves::removeTree(m_workFolder))
        qCWarning(installLog,
                  "Der Arbeitsordner %s konnte nicht entfernt werden; der nächste Start räumt ihn weg.",
                  qPrintable(m_workFolder));
    m_locks.clear();
}

bool InstallJob::lockDestination(const QString &destination) {
    QString path = WorkFolders::destinationLockPath(destination);
    int error = 0;
    auto lock = FileLock::tryLock(path, &error);
    // No lock and error 0 means that the lock is already held, which becomes the plain false
    // below; a nonzero error means that the lock file itself failed.
    if (!lock && error) {
        // The lock's folder may be what is missing: its creation failed for the real reason.
        QString failedAt = path;
        if (error == ENOENT)
            if (int folderError = FileMoves::makeFolders(QFileInfo(path).absolutePath(), &failedAt))
                error = folderError;
        throw PlatformError(u"Die Sperrdatei „"_s + path + u"“ konnte nicht angelegt werden: "_s +
                            describeFileError(failedAt, error));
    }
    if (!lock)
        return false;
    m_locks.push_back(std::move(lock));
    return true;
}

QString InstallJob::workFolder() {
    if (!m_workFolder.isEmpty())
        return m_workFolder;
    QString path = WorkFolders::newPath();
    WorkFolders::create(path);
    // Remembered only once create() has succeeded: after a throw the member stays empty, so the
    // next call tries afresh and the destructor has nothing to delete.
    m_workFolder = path;
    // Held while the job runs, so that a later start does not take the folder for stale.
    if (auto lock = FileLock::tryLock(path + u"/.lock"_s))
        m_locks.push_back(std::move(lock));
    return path;
}

QString InstallJob::savedText() const {
    if (!m_delta || m_delta->networkBytes >= m_delta->size)
        return {};
    return u" ("_s + formatByteCount(m_delta->networkBytes) + u" statt "_s + formatByteCount(m_delta->size) +
           u" geladen)"_s;
}

void InstallJob::setPhase(const Phase &phase) {
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void InstallJob::cancel() {
    if (!m_abort)
        return;
    // The flag goes up before the abort, because what the abort wakes reads it: download() checks
    // isCancelled() as soon as its retry pause ends.
    m_cancelled->store(true);
    m_abort();
}

QCoro::Task<> InstallJob::unpack(QUrl archive, QUrl destination) {
    // The flag is all that unpacking needs; cancel() sets it.
    m_abort = [] {};
    // Held back so that m_abort is emptied on success and failure alike before the exception
    // reaches the caller.
    std::exception_ptr failure;
    try {
        co_await Installer::unzip(archive, destination, m_cancelled);
    } catch (...) {
        failure = std::current_exception();
    }
    m_abort = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> InstallJob::download(QUrl source, QString destination, qint64 expectedAtMost,
                                   QString keptArchive) {
    // The job can be deleted while this coroutine is suspended; the pointer then turns null, and
    // the callbacks test it before they touch a member.
    QPointer<InstallJob> self(this);
    Download::Callbacks callbacks{
        .progress =
            [self](qint64 received, qint64 total) {
                if (!self)
                    return;
                // The byte counts are passed on even when the total is unknown; only the fraction
                // needs a total above 0 (50 of 200 bytes gives 0.25).
                self->m_transferred = {received, total};
                Q_EMIT self->transferredChanged();
                // Progress moves the phase only while the job is still downloading.
                if (total > 0 && self->m_phase.kind == Phase::Kind::downloading)
                    self->setPhase(Phase::downloading(double(received) / double(total)));
            },
        .started =
            [self](std::function<void()> abort) {
                if (self)
                    self->m_abort = std::move(abort);
            },
        .wasCancelled = [self] { return self && self->isCancelled(); },
        .wholeFileDigest =
            [self](const QByteArray &sha256) {
                if (self)
                    self->m_downloadDigest = sha256;
            },
    };
    if (isCancelled())
        throw DownloadCancelled();
    // Cleared first, so that savedText() and downloadDigest() cannot describe an earlier file if
    // this download fails.
    m_delta.reset();
    m_downloadDigest.clear();
    // A partial whole download waiting beside the destination is continued instead.
    bool partial = QFile::exists(Download::validatorPath(destination)) && QFileInfo(destination).size() > 0;
    if (!keptArchive.isEmpty() && QFileInfo(keptArchive).isFile() && !partial) {
        bool assembled = false;
        try {
            Download::Limits limits = m_options.limits;
            limits.expectedAtMost = expectedAtMost;
            auto delta = Delta::fetch(m_options.network, source, keptArchive, destination, limits, callbacks);
            m_delta = co_await delta;
            assembled = true;
        } catch (const DeltaUnavailable &unavailable) {
            qCInfo(installLog, "Nur die Änderungen zu laden ging für %s nicht (%s); das ganze Archiv folgt.",
                   qPrintable(m_id), qPrintable(unavailable.reason));
        }
        if (!self)
            co_return;
        m_abort = nullptr;
        if (assembled)
            co_return;
        // The whole download must not build on what the failed delta attempt left, so the
        // destination is discarded and the progress returns to 0.
        Download::discard(destination);
        setPhase(Phase::downloading(0));
    }
    // C++ forbids co_await inside a catch block, so the exception is stored here and the retry
    // pause comes after the handlers.
    std::exception_ptr failure;
    for (int attempt = 0;; ++attempt) {
        // Without this reset, a retry that succeeds would still rethrow the failure of the attempt
        // before it.
        failure = nullptr;
        bool resumable = false;
        try {
            Download::Limits limits = m_options.limits;
            limits.expectedAtMost = expectedAtMost;
            co_await Download::toFile(m_options.network, source, destination, limits, callbacks);
        } catch (const DownloadInterrupted &interrupted) {
            failure = std::current_exception();
            resumable = interrupted.retryNow;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || !resumable || attempt >= m_options.resumes || !self)
            break;
        // Every retry shows, in the row and on the command line, with what went wrong.
        QString reason;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            reason = userFacingDescription(error);
        }
        if (reason.endsWith(u'.'))
            reason.chop(1);
        setPhase(Phase::retrying(m_phase.fraction, reason + u"; neuer Versuch "_s +
                                                       QString::number(attempt + 2) + u" von "_s +
                                                       QString::number(m_options.resumes + 1) + u" …"_s));
        // The pause before the next attempt ends early when the user cancels.
        QTimer pause;
        pause.setSingleShot(true);
        // Restarting the timer with 0 lets the await below end through its usual timeout. The
        // pointer is guarded because the timer dies with this pass of the loop, while m_abort can
        // keep the lambda into the next attempt.
        m_abort = [guarded = QPointer<QTimer>(&pause)] {
            if (guarded)
                guarded->start(0);
        };
        // The shift doubles the pause: with the defaults it lasts 1, 2 and 4 seconds, and the
        // fourth attempt is the last.
        pause.start(m_options.resumeBackoff * (1 << attempt));
        co_await qCoro(&pause, &QTimer::timeout);
        if (!self)
            break;
        if (isCancelled()) {
            // Replaces the stored interruption, so that the caller sees a cancel and not a network
            // error.
            failure = std::make_exception_ptr(DownloadCancelled());
            break;
        }
    }
    if (self)
        m_abort = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}
