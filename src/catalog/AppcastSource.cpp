#include "catalog/Sources.h"
#include "catalog/UrlPaths.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {
// One feed: fetched on the main thread, parsed on the shared pool. Nothing when either fails.
QCoro::Task<std::optional<AppcastInfo>> loadAppcast(Fetcher fetcher, QUrl url) {
    QByteArray bytes;
    try {
        bytes = co_await fetcher.fetch(url);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    QFuture<std::optional<AppcastInfo>> parsing = QtConcurrent::run(&AppcastInfo::parse, bytes);
    co_await parsing;
    co_return parsing.result();
}
} // namespace

QCoro::Task<AppcastMap> loadAppcasts(Fetcher fetcher, QUrl base, QStringList ids) {
    // All feeds start at once; the results are gathered as they come.
    std::vector<QCoro::Task<std::optional<AppcastInfo>>> loads;
    loads.reserve(ids.size());
    for (const auto &id : ids)
        loads.push_back(loadAppcast(fetcher, appendingPath(base, u"appcast/"_s + id + u".xml"_s)));
    AppcastMap appcasts;
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (auto info = co_await loads[size_t(i)])
            appcasts.insert(ids[i], *info);
    co_return appcasts;
}
