#pragma once

#include "catalog/NetworkPool.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>

class QNetworkReply;

// A download the user cancelled; reported as a plain notice rather than an error.
struct DownloadCancelled : std::exception {
    const char *what() const noexcept override { return "cancelled"; }
};

namespace Download {

struct Callbacks {
    // Bytes received and expected (-1 when unknown), as they arrive.
    std::function<void(qint64 received, qint64 total)> progress;
    // The running request, so that the caller can abort it; called once before any progress.
    std::function<void(QNetworkReply *reply)> started;
    // Asked after the request ended: did the caller abort it on purpose?
    std::function<bool()> wasCancelled;
};

// Streams the URL to the file without local caching. Fails with a German text on an HTTP status
// outside 200…299, a network error, an idle time-out, a failed write or an empty answer; throws
// DownloadCancelled when the caller aborted it.
QCoro::Task<> toFile(NetworkPool *network, QUrl source, QString destination,
                     std::chrono::milliseconds idleTimeout, Callbacks callbacks);

} // namespace Download
