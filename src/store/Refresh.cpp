/*
 * Loads the catalogue from the download source and publishes it to the store. refresh fetches and
 * decodes the release feed, collects what the catalogue sources load, and only then hands the
 * feed's tools to apply, which keeps them in m_directTools and calls merge. merge builds the whole
 * list anew from m_directTools and m_sourceData, so both must be current before it runs.
 */
#include "catalog/JsonFields.h"
#include "catalog/ReleaseFeed.h"
#include "catalog/Sources.h"
#include "catalog/UrlPaths.h"
#include "platform/CacheFiles.h"
#include "platform/Errors.h"
#include "store/ToolboxStore.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString ownId = u"quenlortoolbox"_s;

// A JSON document holds an array or an object at its top; any other value comes out as an empty
// object.
QByteArray compact(const QJsonValue &value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}
} // namespace

void ToolboxStore::sortByName(CatalogTools &tools) {
    QCollator collator{QLocale(QLocale::German, QLocale::Germany)};
    // Numbers in names compare by value, so "Tool 2" comes before "Tool 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(tools.begin(), tools.end(), [&](const CatalogTool &a, const CatalogTool &b) {
        return collator.compare(a.release.name, b.release.name) < 0;
    });
}

CatalogTools ToolboxStore::decode(const QByteArray &bytes) {
    ReleaseFeed feed = ReleaseFeed::decode(bytes);
    CatalogTools tools;
    for (const auto &[id, lenient] : feed.apps)
        if (lenient.value)
            tools.append(CatalogTool{id, *lenient.value, std::nullopt, std::nullopt});
    sortByName(tools);
    return tools;
}

void ToolboxStore::apply(const CatalogTools &feedTools) {
    m_directTools.clear();
    for (const auto &tool : feedTools)
        if (tool.id != ownId)
            m_directTools.append(tool);
    merge();
}

void ToolboxStore::merge() {
    // Starting from the feed's tools, not from the published list, keeps a repeated merge from
    // piling up what the sources added before.
    Catalogue catalogue{m_directTools, {}};
    for (const auto &source : catalogSources()) {
        auto data = m_sourceData.constFind(source->name());
        if (data != m_sourceData.constEnd())
            source->merge(*data, catalogue); // taken only after a trial merge
    }
    sortByName(catalogue.tools);
    setAppcasts(catalogue.feeds);
    setTools(catalogue.tools);
}

QCoro::Task<> ToolboxStore::refresh() {
    // The flag is set before the first co_await, so a second call returns at once and does not
    // wait for the running refresh.
    if (m_isRefreshing)
        co_return;
    setIsRefreshing(true);
    try {
        auto base = sourceBase();
        if (!base)
            throw ToolboxError(m_settings.invalidSourceText());
        Fetcher source = fetcher();
        QByteArray bytes = co_await source.fetch(appendingPath(*base, u"data/releases.json"_s));
        CatalogTools feedTools = decode(bytes);

        QStringList ids;
        for (const auto &tool : feedTools)
            ids.append(tool.id);
        // The sources load side by side; their results are taken in their fixed order. One that
        // gives nothing keeps what it loaded before.
        const CatalogSourceList &sources = catalogSources();
        std::vector<QCoro::Task<std::optional<QJsonValue>>> loads;
        for (const auto &catalogSource : sources)
            loads.push_back(catalogSource->load(source, {*base, ids}));
        for (size_t index = 0; index < sources.size(); ++index)
            if (auto data = co_await loads[index]; data && takeSourceData(*sources[index], *data))
                CacheFiles::write(sources[index]->cacheFile(), compact(*data));
        // An error before this point skips to the handler, so the published list, the cached feed
        // and the time of the last check stay as they were.
        apply(feedTools);
        CacheFiles::write(CacheFiles::releases, bytes);
        setLastChecked(QDateTime::currentDateTime());
        setLoadError(std::nullopt);
    } catch (const std::exception &error) {
        setLoadError(u"Katalog konnte nicht geladen werden: "_s + userFacingDescription(error));
    }
    setIsRefreshing(false);
    rescan();
    // Icons change rarely: they are asked for after the first refresh of each start, then daily.
    if (m_options.startBackgroundTasks && !m_loadError &&
        (!m_iconsCheckedAt || m_clock->now() - *m_iconsCheckedAt >= 24 * m_options.hour)) {
        // A failed refresh does not get here, so the icons are then asked for after the next
        // successful one.
        m_iconsCheckedAt = m_clock->now();
        loadIcons();
    }
}
