#include "catalog/Fetcher.h"

#include "platform/Errors.h"
#include "platform/NetworkErrors.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;

QByteArray readLocalFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        int error = errno;
        if (file.error() == QFileDevice::OpenError && !QFile::exists(path))
            error = ENOENT;
        throw PlatformError(describeFileError(path, error));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(describeFileError(path, errno));
    return bytes;
}

void checkReply(QNetworkReply &reply) {
    QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        int code = status.toInt();
        if (code < 200 || code > 299)
            throw ToolboxError(u"Server antwortet mit HTTP "_s + QString::number(code) + u"."_s);
    }
    if (reply.error() != QNetworkReply::NoError)
        throw PlatformError(describeNetworkError(reply.error(), reply.errorString()));
}

QCoro::Task<QByteArray> Fetcher::fetch(QUrl url) const {
    if (url.isLocalFile())
        co_return readLocalFile(url.toLocalFile());
    if (!network)
        throw PlatformError(u"Keine Verbindung zum Internet."_s);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(timeout.count()));
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    co_await reply.get();
    checkReply(*reply);
    co_return reply->readAll();
}
