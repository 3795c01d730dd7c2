#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <memory>

class QNetworkReply;

#include "catalog/NetworkPool.h"

// The one way the toolbox reads a URL's whole content. A file URL is read from disk; anything
// else is requested without local caching and with a transfer time-out, and an HTTP status
// outside 200…299 fails with "Server antwortet mit HTTP N.". Cheap to copy.
class Fetcher {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{20000};
    // No real answer comes near this; a longer one is cut off and counts as a failed read.
    static constexpr qint64 maximumBytes = 16 * 1024 * 1024;

    explicit Fetcher(NetworkPool *network, std::chrono::milliseconds timeout = defaultTimeout)
        : network(network), timeout(timeout) {}

    QCoro::Task<QByteArray> fetch(QUrl url) const;

private:
    QPointer<NetworkPool> network;
    std::chrono::milliseconds timeout;
};

// Reads a local file whole; throws a PlatformError worded in German.
QByteArray readLocalFile(const QString &path, qint64 maximumBytes = Fetcher::maximumBytes);
// Deletes a QObject from the event loop, never inside one of its own signals.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, DeleteLater>;

// Waits until the reply has finished, aborting it when no data arrived for the idle time-out.
// Resumes from the event loop rather than from inside the reply's own signal.
QCoro::Task<> waitForReply(QNetworkReply *reply, std::chrono::milliseconds idleTimeout);
