#include "catalog/CatalogLog.h"
#include "catalog/Sources.h"
#include "catalog/UrlPaths.h"
#include "platform/CacheFiles.h"
#include "platform/Errors.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <list>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Update feeds are small and a slow server answers each after a while, so many are asked for at
// once. What bounds them is the memory their answers hold until they are parsed: a feed counts
// with expectedFeedBytes until its answer is in and then with the answer's size until it is
// parsed, and no further feed is asked for while those in flight hold bytesInFlight. For feeds of
// a few KB that makes 64 at a time, so a catalogue of thousands never opens thousands of
// connections (over HTTP/2 they share one a network manager); larger answers hold back the feeds
// after them.
constexpr qint64 bytesInFlight = 4 * 1024 * 1024;
constexpr qint64 expectedFeedBytes = 64 * 1024;
// One feed's answer may not be larger than this: 64 feeds in flight then hold at most 128 MiB, as
// many as eight answers of the general bound did, even when a server sends every one at its limit.
constexpr qint64 largestFeedBytes = 2 * 1024 * 1024;

// One feed: fetched on the main thread, parsed on the shared pool. Nothing when either fails.
// Charged to the batch: the expected size until the answer is in, then its own size.
QCoro::Task<std::optional<AppcastInfo>> loadAppcast(Fetcher fetcher, QUrl url, qint64 &charged,
                                                    qint64 &charge) {
    QByteArray bytes;
    try {
        bytes = co_await fetcher.limitedTo(largestFeedBytes).fetch(url);
    } catch (const std::exception &error) {
        qCInfo(catalogLog, "Update-Feed %s nicht geladen: %s", qPrintable(url.toDisplayString()),
               qPrintable(userFacingDescription(error)));
        co_return std::nullopt;
    }
    charged += bytes.size() - charge;
    charge = bytes.size();
    QFuture<std::optional<AppcastInfo>> parsing = QtConcurrent::run(&AppcastInfo::parse, bytes);
    co_await parsing;
    co_return parsing.result();
}

// The feeds of one refresh: those still to ask for, the bytes those in flight hold, the results.
struct Batch {
    Batch(Fetcher fetcher, QUrl base, QStringList ids)
        : fetcher(std::move(fetcher)), base(std::move(base)), ids(std::move(ids)) {}
    Fetcher fetcher;
    QUrl base;
    QStringList ids;
    qsizetype next = 0;
    qsizetype finished = 0;
    qint64 charged = 0;
    AppcastMap appcasts;
    std::list<QCoro::Task<>> loads;
    QPromise<void> done;
    // A feed that fails at once (a local file that is missing) ends inside askForMore: the loop
    // there goes on rather than a call nested in it.
    bool asking = false;
};

void askForMore(const std::shared_ptr<Batch> &batch);

QCoro::Task<> loadInto(std::shared_ptr<Batch> batch, QString id) {
    qint64 charge = expectedFeedBytes;
    batch->charged += charge;
    if (auto info =
            co_await loadAppcast(batch->fetcher, appendingPath(batch->base, u"appcast/"_s + id + u".xml"_s),
                                 batch->charged, charge))
        batch->appcasts.insert(id, *info);
    batch->charged -= charge;
    ++batch->finished;
    askForMore(batch);
}

void askForMore(const std::shared_ptr<Batch> &batch) {
    if (batch->asking)
        return;
    batch->asking = true;
    while (batch->next < batch->ids.size() &&
           (batch->charged == 0 || batch->charged + expectedFeedBytes <= bytesInFlight))
        batch->loads.push_back(loadInto(batch, batch->ids.at(batch->next++)));
    batch->asking = false;
    if (batch->finished == batch->ids.size() && !batch->done.future().isFinished())
        batch->done.finish();
}
} // namespace

QCoro::Task<AppcastMap> loadAppcasts(Fetcher fetcher, QUrl base, QStringList ids) {
    auto batch = std::make_shared<Batch>(std::move(fetcher), std::move(base), std::move(ids));
    batch->done.start();
    QFuture<void> done = batch->done.future();
    askForMore(batch);
    co_await done;
    // The loads hold the batch: dropping them, all finished, ends it.
    AppcastMap appcasts = std::move(batch->appcasts);
    batch->loads.clear();
    co_return appcasts;
}

namespace {
class UpdateFeedSource final : public CatalogSource {
public:
    QString name() const override { return u"updateFeeds"_s; }
    QString cacheFile() const override { return CacheFiles::appcasts; }
    QCoro::Task<std::optional<QJsonValue>> load(Fetcher fetcher, Context context) const override {
        co_return QJsonValue(toJsonObject(co_await loadAppcasts(fetcher, context.base, context.ids)));
    }
    void merge(const QJsonValue &loaded, Catalogue &catalogue) const override {
        catalogue.feeds = appcastsFromJson(loaded);
    }
};
} // namespace

std::unique_ptr<const CatalogSource> updateFeedSource() {
    return std::make_unique<UpdateFeedSource>();
}
