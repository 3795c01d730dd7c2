#include "catalog/Fetcher.h"

#include "platform/Errors.h"
#include "platform/NetworkErrors.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
[[noreturn]] void tooLarge() {
    throw ToolboxError(u"Die Antwort ist zu groß."_s);
}
} // namespace

QByteArray readLocalFile(const QString &path, qint64 maximumBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        int error = errno;
        if (file.error() == QFileDevice::OpenError && !QFile::exists(path))
            error = ENOENT;
        throw PlatformError(describeFileError(path, error));
    }
    QByteArray bytes = file.read(maximumBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(describeFileError(path, errno));
    if (bytes.size() > maximumBytes)
        tooLarge();
    return bytes;
}

namespace {
// A status outside 200…299 fails with the server's code, any other error as the platform's.
void checkReply(QNetworkReply &reply) {
    QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        int code = status.toInt();
        if (code < 200 || code > 299)
            throw ToolboxError(u"Server antwortet mit HTTP "_s + QString::number(code) + u"."_s);
    }
    if (reply.error() != QNetworkReply::NoError)
        throw PlatformError(describeNetworkError(reply));
}
} // namespace

QCoro::Task<> waitForReply(QNetworkReply *reply, std::chrono::milliseconds idleTimeout) {
    if (reply->isFinished())
        co_return;
    // Our own idle timer: the library's transfer time-out can deliver a queued abort to a reply
    // that has already been deleted.
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, qOverload<>(&QTimer::start));
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, qOverload<>(&QTimer::start));
    idle.start(idleTimeout);
    co_await qCoro(reply, &QNetworkReply::finished);
}

QCoro::Task<QByteArray> Fetcher::fetch(QUrl url) const {
    if (url.isLocalFile())
        co_return readLocalFile(url.toLocalFile());
    if (!network)
        throw PlatformError(u"Keine Verbindung zum Internet."_s);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    ReplyPointer reply(network->next()->get(request));
    bool cutOff = false;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&cutOff, raw = reply.get()](qint64 received) {
                         if (received > maximumBytes && !cutOff) {
                             cutOff = true;
                             raw->abort();
                         }
                     });
    co_await waitForReply(reply.get(), timeout);
    QObject::disconnect(reply.get(), &QNetworkReply::downloadProgress, nullptr, nullptr);
    if (cutOff)
        tooLarge();
    checkReply(*reply);
    co_return reply->readAll();
}
