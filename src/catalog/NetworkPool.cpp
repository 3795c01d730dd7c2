/*
 * Makes the managers that NetworkPool::next() hands out, each adding the User-Agent just before a
 * request is sent.
 */
#include "catalog/NetworkPool.h"

#include "BuildConfig.h"

#include <QNetworkRequest>

namespace {
// Sets the toolbox's User-Agent on every request it creates, unless the request names one.
class ToolboxManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    // get(), head(), post() and the like all end in this virtual, so one override covers them.
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &original,
                                 QIODevice *outgoing) override {
        QNetworkRequest request(original);
        if (!request.hasRawHeader("User-Agent"))
            request.setRawHeader("User-Agent", NetworkPool::userAgent());
        return QNetworkAccessManager::createRequest(operation, request, outgoing);
    }
};
} // namespace

QByteArray NetworkPool::userAgent() {
    return "QuenlorToolbox/" + BuildConfig::version().toLatin1() + " (Linux)";
}

QNetworkAccessManager *NetworkPool::makeManager(QObject *parent) {
    // The parent owns the manager; next() passes the pool, so they are destroyed together.
    return new ToolboxManager(parent);
}
