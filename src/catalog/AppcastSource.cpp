#include "catalog/CatalogLog.h"
#include "catalog/Sources.h"
#include "catalog/UrlPaths.h"
#include "platform/Errors.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Update feeds asked for at the same time.
constexpr qsizetype appcastsAtOnce = 8;
} // namespace

namespace {
// One feed: fetched on the main thread, parsed on the shared pool. Nothing when either fails.
QCoro::Task<std::optional<AppcastInfo>> loadAppcast(Fetcher fetcher, QUrl url) {
    QByteArray bytes;
    try {
        bytes = co_await fetcher.fetch(url);
    } catch (const std::exception &error) {
        qCInfo(catalogLog, "Update-Feed %s nicht geladen: %s", qPrintable(url.toDisplayString()),
               qPrintable(userFacingDescription(error)));
        co_return std::nullopt;
    }
    QFuture<std::optional<AppcastInfo>> parsing = QtConcurrent::run(&AppcastInfo::parse, bytes);
    co_await parsing;
    co_return parsing.result();
}
} // namespace

QCoro::Task<AppcastMap> loadAppcasts(Fetcher fetcher, QUrl base, QStringList ids) {
    // A few feeds at a time, each worker taking the next id as soon as its feed is in: a feed
    // with thousands of entries must not open thousands of connections at once.
    struct Queue {
        QStringList ids;
        qsizetype next = 0;
        AppcastMap appcasts;
    };
    auto queue = std::make_shared<Queue>(Queue{std::move(ids), 0, {}});
    auto worker = [](Fetcher fetcher, QUrl base, std::shared_ptr<Queue> queue) -> QCoro::Task<> {
        while (queue->next < queue->ids.size()) {
            QString id = queue->ids.at(queue->next++);
            if (auto info =
                    co_await loadAppcast(fetcher, appendingPath(base, u"appcast/"_s + id + u".xml"_s)))
                queue->appcasts.insert(id, *info);
        }
    };
    std::vector<QCoro::Task<>> workers;
    for (qsizetype i = 0; i < std::min(appcastsAtOnce, queue->ids.size()); ++i)
        workers.push_back(worker(fetcher, base, queue));
    for (auto &running : workers)
        co_await running;
    co_return queue->appcasts;
}
