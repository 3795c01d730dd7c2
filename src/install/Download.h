#pragma once

#include "catalog/NetworkPool.h"
#include "platform/Errors.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>

// A download the user cancelled; reported as a plain notice rather than an error.
struct DownloadCancelled : std::exception {
    const char *what() const noexcept override { return "cancelled"; }
};

// The connection dropped, stalled or crawled: what arrived is kept, and the next attempt asks
// only for the rest.
struct DownloadInterrupted : PlatformError {
    using PlatformError::PlatformError;
};

namespace Download {

// The bounds every download runs within. Tests shorten the times.
struct Limits {
    // No byte for this long: the connection counts as stalled.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    // Fewer than minimumBytesPerSecond on average over one window: too slow to go on.
    std::chrono::milliseconds speedWindow = std::chrono::seconds(60);
    qint64 minimumBytesPerSecond = 1024;
    // The most a download may bring when the server names no length.
    qint64 maximumBytesWithoutLength = qint64(4) << 30;
};

struct Callbacks {
    // Bytes of the file so far and its expected size (-1 when unknown), as they arrive; a resumed
    // download starts from the size it already had.
    std::function<void(qint64 received, qint64 total)> progress;
    // Stops the running transfer, so that the caller can cancel it; called before any progress.
    std::function<void(std::function<void()> abort)> started;
    // Asked after the transfer ended: did the caller abort it on purpose?
    std::function<bool()> wasCancelled;
};

// Downloads the URL into the file without local caching. When the file already holds the start of
// the same download (its validator lies beside it), only the rest is asked for, with Range and
// If-Range; a server that answers with the whole file, or refuses the range, starts it over. A
// local file is copied in pieces with progress.
//
// Fails with a German text on an HTTP status outside 200…299, a body larger than announced (or
// than the limit without an announcement), a failed write or an empty answer. A dropped, stalled
// or too slow connection throws DownloadInterrupted and keeps the file for the next attempt; a
// cancel throws DownloadCancelled and keeps it too.
QCoro::Task<> toFile(NetworkPool *network, QUrl source, QString destination, Limits limits,
                     Callbacks callbacks);
// The same with the default limits and another idle time-out.
QCoro::Task<> toFile(NetworkPool *network, QUrl source, QString destination,
                     std::chrono::milliseconds idleTimeout, Callbacks callbacks);

// The file beside a partial download that holds the server's validator (an ETag or a date).
QString validatorPath(const QString &destination);
// Removes a partial download and its validator.
void discard(const QString &destination);

} // namespace Download
