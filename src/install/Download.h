#pragma once

#include "catalog/NetworkPool.h"
#include "platform/Errors.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// A download the user cancelled; reported as a plain notice rather than an error.
struct DownloadCancelled : std::exception {
    const char *what() const noexcept override { return "cancelled"; }
};

// The connection dropped, stalled or crawled: what arrived is kept, and the next attempt asks
// only for the rest. `retryNow` is false for failures that an immediate resume cannot fix (the
// server refused the connection or was not found, no secure connection, nothing arrived before the
// idle time-out): the partial file stays for a later attempt, but the install fails at once.
struct DownloadInterrupted : PlatformError {
    explicit DownloadInterrupted(const QString &description, bool retryNow = true)
        : PlatformError(description), retryNow(retryNow) {}
    bool retryNow;
};

class QNetworkReply;

namespace Download {

// The bounds every download runs within. Tests shorten the times.
struct Limits {
    // No byte for this long: the connection counts as stalled.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    // Fewer than minimumBytesPerSecond on average over one window: too slow to go on.
    std::chrono::milliseconds speedWindow = std::chrono::seconds(60);
    qint64 minimumBytesPerSecond = 1024;
    // The most any download may bring, whatever length the server announces (or without one).
    qint64 maximumBytes = qint64(4) << 30;
    // The most this file may have, when the feed says how large it is (see boundForSize); -1 when
    // it does not.
    qint64 expectedAtMost = -1;
    // Room left free on the destination's filesystem.
    qint64 freeSpaceReserve = qint64(64) << 20;
};

// The most bytes a file may have whose size a feed gives as text ("9,2 MB", "4.1 MiB", "123456"):
// the largest value the text can stand for (rounding of its last digit, units of 1024), plus 1 %
// and 64 KiB. Nothing when the text is no size.
std::optional<qint64> boundForSize(const QString &text);

struct Callbacks {
    // Bytes of the file so far and its expected size (-1 when unknown), as they arrive; a resumed
    // download starts from the size it already had.
    std::function<void(qint64 received, qint64 total)> progress;
    // Stops the running transfer, so that the caller can cancel it; called before any progress.
    std::function<void(std::function<void()> abort)> started;
    // Asked after the transfer ended: did the caller abort it on purpose?
    std::function<bool()> wasCancelled;
    // Told when one answer brought the whole file from its first byte: the SHA-256 of exactly the
    // bytes written, computed as they arrived, so that the file need not be read again for it.
    std::function<void(const QByteArray &sha256)> wholeFileDigest;
};

// Downloads the URL into the file without local caching. When the file already holds the start of
// the same download (its validator lies beside it), only the rest is asked for, with Range and
// If-Range; a server that answers with the whole file, or refuses the range, starts it over. A
// local file is copied in pieces with progress.
//
// Fails with a German text on an HTTP status outside 200…299, an announced length beyond the limits
// (the file's expected size, 4 GiB, the free space) or a body that outgrows them, a failed write or
// an empty answer. A dropped, stalled or too slow connection throws DownloadInterrupted and keeps
// the file for the next attempt; a cancel throws DownloadCancelled and keeps it too.
QCoro::Task<> toFile(NetworkPool *network, QUrl source, QString destination, Limits limits,
                     Callbacks callbacks);

// What a later If-Range may name: a strong ETag, else the date of last change; nothing for a
// value with a line break or of absurd length.
QByteArray validatorOf(const QNetworkReply &reply);
// The file beside a partial download that holds the server's validator (an ETag or a date).
QString validatorPath(const QString &destination);
// The file beside a partial delta that holds its plan (see Delta::fetch).
QString deltaStatePath(const QString &destination);
// Removes a partial download and its validator, or a partial delta and its plan.
void discard(const QString &destination);

} // namespace Download
