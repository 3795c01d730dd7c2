#pragma once

#include "catalog/NetworkPool.h"
#include "install/DeltaDownload.h"
#include "install/Download.h"
#include "install/Phase.h"
#include "platform/FileLock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// One running install, update, rollback or self-update. It owns what the operation holds while it
// runs: the private work folder and its lock, the lock on the destination, the way to stop the
// current step, the cancel flag and the byte counters. It reports its phase; the work folder and
// the locks go with the job.
class InstallJob : public QObject {
    Q_OBJECT

public:
    struct Options {
        NetworkPool *network = nullptr;
        // Idle, speed and size bounds of the download.
        Download::Limits limits;
        // A dropped or stalled download is resumed this many times, waiting the back-off, then
        // twice that, and so on.
        int resumes = 3;
        std::chrono::milliseconds resumeBackoff = std::chrono::seconds(1);
    };

    InstallJob(QString id, Options options, QObject *parent = nullptr);
    ~InstallJob() override;

    const QString &id() const { return m_id; }
    const Options &options() const { return m_options; }

    // Takes the lock on the destination path for this job; false when another toolbox process
    // installs into the same place. Throws a PlatformError naming the cause when the lock file
    // cannot be created (a read-only home, say).
    bool lockDestination(const QString &destination);
    // The private work folder, created (0700) with its lock on the first call; throws a
    // PlatformError with a German text when there is no private place for it.
    QString workFolder();

    const Phase &phase() const { return m_phase; }
    void setPhase(const Phase &phase);
    // Bytes of the file so far and its expected size (-1 when unknown).
    std::pair<qint64, qint64> transferred() const { return m_transferred; }

    // Stops the running download or unpacking; the step ends with DownloadCancelled. Between those
    // steps (while the digest is computed, while the bundle is placed) a cancel changes nothing.
    void cancel();
    bool isCancelled() const { return m_cancelled->load(); }

    // Downloads into the file with progress; a dropped, stalled or crawling connection is resumed
    // from what has arrived, a few times with a growing pause, before the failure counts. The
    // file keeps what arrived when the download is interrupted or cancelled (see Download::toFile).
    // `expectedAtMost`: the most bytes the file may have (Download::boundForSize), -1 for no bound.
    // With a kept archive of the installed version, only what changed is fetched (Delta); where
    // that is not possible, the whole archive follows without a word.
    QCoro::Task<> download(QUrl source, QString destination, qint64 expectedAtMost = -1,
                           QString keptArchive = QString());
    // The SHA-256 of the last download, when one answer brought it whole and it was hashed as it
    // arrived; empty otherwise (resumed, assembled from a kept archive, copied from a folder).
    const QByteArray &downloadDigest() const { return m_downloadDigest; }
    // What the last download took over the network, when it was put together from a kept archive.
    const std::optional<Delta::Result> &delta() const { return m_delta; }
    // " (12 MB statt 210 MB geladen)" after a download that fetched only what changed; else empty.
    QString savedText() const;
    // Unpacks the archive into the folder (Installer::unzip); a cancel stops it at the next entry.
    QCoro::Task<> unpack(QUrl archive, QUrl destination);

Q_SIGNALS:
    void phaseChanged();
    void transferredChanged();

private:
    QString m_id;
    Options m_options;
    QString m_workFolder;
    std::vector<std::unique_ptr<FileLock>> m_locks;
    std::function<void()> m_abort;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    std::pair<qint64, qint64> m_transferred{0, -1};
    Phase m_phase = Phase::downloading(0);
    std::optional<Delta::Result> m_delta;
    QByteArray m_downloadDigest;
};
