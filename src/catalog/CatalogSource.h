#pragma once

#include "catalog/AppcastInfo.h"
#include "catalog/CatalogTool.h"
#include "catalog/Fetcher.h"
#include "catalog/JsonFields.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QStringList>
#include <memory>
#include <vector>

// The catalogue as the sources build it: the entries, and what each entry's update feed says.
struct Catalogue {
    CatalogTools tools;
    AppcastMap feeds;
};

// A source of the catalogue beside the download feed. What it loaded is kept as JSON, exactly as
// its cache file holds it, and merged into the catalogue in the order of catalogSources(); what an
// entry's origin decides later is asked of SourceTraits.
class CatalogSource {
public:
    // What a load may need of the download feed: its base and the ids of its entries.
    struct Context {
        QUrl base;
        QStringList ids;
    };

    virtual ~CatalogSource() = default;
    // A short name of its own (the store keeps what the source loaded under it).
    virtual QString name() const = 0;
    // Its file in the cache folder.
    virtual QString cacheFile() const = 0;
    // Nothing when the source cannot be read now: what it loaded before then stays.
    virtual QCoro::Task<std::optional<QJsonValue>> load(Fetcher fetcher, Context context) const = 0;
    // Adds what it loaded to the catalogue; throws a ToolboxError on data it cannot use (a
    // damaged cache file).
    virtual void merge(const QJsonValue &loaded, Catalogue &catalogue) const = 0;
};

using CatalogSourceList = std::vector<std::unique_ptr<const CatalogSource>>;

// A list a source loaded, as the JSON it keeps; nothing when the load gave nothing.
template <typename Record> std::optional<QJsonValue> loadedList(const std::optional<QList<Record>> &records) {
    if (!records)
        return std::nullopt;
    return QJsonValue(toJsonArray(*records));
}
