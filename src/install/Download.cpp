#include "install/Download.h"

#include "catalog/Fetcher.h"
#include "platform/Errors.h"
#include "platform/NetworkErrors.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace Qt::StringLiterals;

namespace Download {

QCoro::Task<> toFile(NetworkPool *network, QUrl source, QString destination,
                     std::chrono::milliseconds idleTimeout, Callbacks callbacks) {
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformError(describeFileError(destination, errno));
    QNetworkRequest request(source);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    ReplyPointer reply(network->next()->get(request));
    // Small read buffer: the archive streams to disk in pieces and never piles up in memory.
    reply->setReadBufferSize(1 << 20);
    if (callbacks.started)
        callbacks.started(reply.get());

    bool writeFailed = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&, raw = reply.get()] {
        QByteArray chunk = raw->readAll();
        if (!writeFailed && file.write(chunk) != chunk.size()) {
            writeFailed = true;
            raw->abort();
        }
    });
    if (callbacks.progress)
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), callbacks.progress);
    co_await waitForReply(reply.get(), idleTimeout);
    QObject::disconnect(reply.get(), nullptr, nullptr, nullptr);
    if (callbacks.wasCancelled && callbacks.wasCancelled())
        throw DownloadCancelled();
    if (writeFailed)
        throw PlatformError(describeFileError(destination, errno ? errno : ENOSPC));
    // The library reports an HTTP error status as an error too: the status decides first.
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        throw ToolboxError(u"Download fehlgeschlagen (HTTP "_s + QString::number(status.toInt()) + u")."_s);
    if (reply->error() != QNetworkReply::NoError)
        throw PlatformError(describeNetworkError(*reply));
    file.write(reply->readAll());
    if (!file.flush() || file.size() == 0)
        throw ToolboxError(u"Download fehlgeschlagen."_s);
}

} // namespace Download
