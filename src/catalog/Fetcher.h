#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <memory>

class QNetworkReply;

#include "catalog/NetworkPool.h"
#include "catalog/ResponseCache.h"

// The one way the toolbox reads a URL's whole content. A file URL is read from disk; anything
// else is requested without the library's caching, with an idle time-out and a deadline for the
// whole answer, and an HTTP status outside 200…299 fails with "Server antwortet mit HTTP N.".
// With a response cache, a URL read before is asked for with its validators (If-None-Match,
// If-Modified-Since), and a 304 is answered with the bytes kept from last time. Cheap to copy.
class Fetcher {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{20000};
    static constexpr std::chrono::milliseconds defaultDeadline{60000};
    // No real answer comes near this; a longer one is cut off and counts as a failed read.
    static constexpr qint64 maximumBytes = 16 * 1024 * 1024;

    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    struct Answer {
        int status = 0;
        QByteArray body;
        Headers headers;
        // The server said "not modified" and the body is the one kept from last time.
        bool revalidated = false;
        QByteArray header(const QByteArray &name) const;
    };

    explicit Fetcher(NetworkPool *network, std::chrono::milliseconds timeout = defaultTimeout,
                     std::chrono::milliseconds deadline = defaultDeadline,
                     std::shared_ptr<ResponseCache> cache = nullptr)
        : network(network), timeout(timeout), deadline(deadline), cache(std::move(cache)) {}

    // The body of a successful answer.
    QCoro::Task<QByteArray> fetch(QUrl url, Headers extra = {}) const;
    // The answer whatever its HTTP status; throws for transport failures, time-outs and answers
    // that are too large.
    QCoro::Task<Answer> request(QUrl url, Headers extra = {}) const;
    // Throws "Server antwortet mit HTTP N." for a status outside 200…299.
    static void check(const Answer &answer);
    // A validator (ETag, Last-Modified) is repeated to a server only when it is a plain, short
    // header value: at most 512 characters, no control characters. Empty otherwise.
    static QByteArray usableValidator(const QByteArray &value);
    // The time in an HTTP date header ("Sun, 06 Nov 1994 08:49:37 GMT" and the two older forms);
    // invalid when the value is none.
    static QDateTime httpDate(const QByteArray &value);
    ResponseCache *responseCache() const { return cache.get(); }
    // The same fetcher with a smaller bound on one answer, for answers that are always small.
    Fetcher limitedTo(qint64 bytes) const {
        Fetcher copy = *this;
        copy.limit = std::min(bytes, maximumBytes);
        return copy;
    }

private:
    QCoro::Task<Answer> once(QUrl url, Headers extra, bool conditional) const;

    QPointer<NetworkPool> network;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds deadline;
    std::shared_ptr<ResponseCache> cache;
    qint64 limit = maximumBytes;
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
