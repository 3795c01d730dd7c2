/*
 * Builds the catalogue from the download feed and further sources, first from cache files and then
 * from the network. Both ways keep the raw parts, the direct tools and each source's data, and a
 * single merge turns them into the sorted list and the update feeds. Data from a source is kept
 * only after a trial merge, so the real merge can rely on it. Setters signal real changes only.
 * Icons load separately, a few at a time, for the addresses in the merged list.
 */
#include "store/CatalogueStore.h"

#include "catalog/CatalogueSnapshot.h"
#include "catalog/EntryRules.h"
#include "catalog/IconFiles.h"
#include "catalog/JsonFields.h"
#include "catalog/SourceTraits.h"
#include "catalog/Sources.h"
#include "catalog/UrlPaths.h"
#include "platform/CacheFiles.h"
#include "platform/Errors.h"
#include "store/Settings.h"
#include "store/StoreLog.h"
#include "store/StoreOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
const QString ownId = u"quenlortoolbox"_s;

// Icons are asked for a few at a time: a large catalogue must not queue a thousand requests
// whose deadlines run while they wait for a connection.
constexpr qsizetype iconsAtOnce = 4;

IconFiles iconFolder() {
    return IconFiles(CacheFiles::folder() + u"/icons"_s);
}

QByteArray compact(const QJsonValue &value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

void skippedCacheFile(const std::exception &error) {
    qCInfo(storeLog, "Zwischengespeicherter Katalog übergangen: %s",
           qPrintable(userFacingDescription(error)));
}

// Stores the value and says whether it differed from the current one.
template <typename T> bool assign(T &field, const T &value) {
    // The result decides whether a setter emits its signal, so setting an equal value stays
    // silent.
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

CatalogueStore::CatalogueStore(const Settings &settings, StoreNetwork &network, QObject *parent)
    : QObject(parent), m_settings(settings), m_network(network) {}

void CatalogueStore::setTools(const CatalogTools &value) {
    if (assign(m_tools, value))
        Q_EMIT toolsChanged();
}
void CatalogueStore::setAppcasts(const AppcastMap &value) {
    if (assign(m_appcasts, value))
        Q_EMIT appcastsChanged();
}
void CatalogueStore::setIsRefreshing(bool value) {
    if (assign(m_isRefreshing, value))
        Q_EMIT isRefreshingChanged();
}
void CatalogueStore::setLastChecked(const std::optional<QDateTime> &value) {
    if (assign(m_lastChecked, value))
        Q_EMIT lastCheckedChanged();
}
void CatalogueStore::setLoadError(const std::optional<QString> &value) {
    if (assign(m_loadError, value))
        Q_EMIT loadErrorChanged();
}
void CatalogueStore::setIconFiles(const QHash<QUrl, QString> &value) {
    if (assign(m_iconFiles, value))
        Q_EMIT iconFilesChanged();
}

const AppcastInfo *CatalogueStore::appcast(const QString &id) const {
    auto feed = m_appcasts.constFind(id);
    return feed == m_appcasts.constEnd() ? nullptr : &*feed;
}

std::optional<QUrl> CatalogueStore::sourceBase() const {
    return Settings::sourceBase(m_settings.sourceURL());
}

std::optional<QUrl> CatalogueStore::iconURL(const CatalogTool &tool) const {
    // Uses the base recorded by the last merge, so a changed source setting has no effect on icons
    // until the next merge.
    return SourceTraits::iconURL(tool, m_mergedBase);
}

void CatalogueStore::loadCached() {
    // Independent steps; a missing or damaged file skips its step silently.
    try {
        if (auto bytes = CacheFiles::read(CacheFiles::releases))
            keepDirectTools(EntryRules::decodeReleases(*bytes));
    } catch (const std::exception &error) {
        skippedCacheFile(error);
    }
    // Each source has its own try block, so one damaged file does not keep the remaining ones from
    // loading.
    for (const auto &source : catalogSources()) {
        try {
            if (auto bytes = CacheFiles::read(source->cacheFile()))
                takeSourceData(*source, parseJson(*bytes));
        } catch (const std::exception &error) {
            skippedCacheFile(error);
        }
    }
    // One merge for everything read, so that the list is sorted and announced once.
    merge();
    if (!CatalogueSnapshot::isCurrent())
        writeSnapshot();
    // Must follow the merge, because the icon addresses come from the merged tools and base.
    setIconFiles(iconFolder().kept(remoteIconURLs()));
}

bool CatalogueStore::takeSourceData(const CatalogSource &source, const QJsonValue &data) {
    try {
        // The trial runs on an empty scratch catalogue. If it throws, the data is refused and
        // neither the shown catalogue nor the source's earlier data has been touched.
        Catalogue scratch;
        source.merge(data, scratch);
    } catch (const std::exception &error) {
        skippedCacheFile(error);
        return false;
    }
    m_sourceData.insert(source.name(), data);
    return true;
}

void CatalogueStore::setSourceData(const QString &name, const QJsonValue &data) {
    // An unknown name changes nothing, and refused data causes no merge.
    for (const auto &source : catalogSources())
        if (source->name() == name && takeSourceData(*source, data))
            merge();
}

void CatalogueStore::keepDirectTools(const CatalogTools &feedTools) {
    m_directTools.clear();
    // The toolbox's own entry is left out here, so it does not come into the list through the
    // download feed.
    for (const auto &tool : feedTools)
        if (tool.id != ownId)
            m_directTools.append(tool);
}

void CatalogueStore::merge() {
    m_mergedBase = sourceBase();
    // Starts from the direct tools each time, not from the last merged list, so additions from an
    // earlier merge do not pile up.
    Catalogue catalogue{m_directTools, {}};
    for (const auto &source : catalogSources()) {
        auto data = m_sourceData.constFind(source->name());
        if (data != m_sourceData.constEnd())
            source->merge(*data, catalogue); // taken only after a trial merge
    }
    EntryRules::sortByName(catalogue.tools);
    // The feeds are set before the tools, so whoever reacts to the tools signal already finds the
    // matching announcements.
    setAppcasts(catalogue.feeds);
    setTools(catalogue.tools);
}

QCoro::Task<> CatalogueStore::refresh() {
    if (m_isRefreshing)
        co_return;
    // Set before the first wait, so a second call that arrives while this one is suspended returns
    // at once.
    setIsRefreshing(true);
    try {
        auto base = sourceBase();
        // An invalid source address takes the same path as a failed download: the handler below
        // turns it into the load error.
        if (!base)
            throw ToolboxError(m_settings.invalidSourceText());
        Fetcher source = m_network.fetcher();
        QByteArray bytes = co_await source.fetch(appendingPath(*base, u"data/releases.json"_s));
        // An unreadable document throws here, before any kept data is replaced.
        CatalogTools feedTools = EntryRules::decodeReleases(bytes);

        QStringList ids;
        for (const auto &tool : feedTools)
            ids.append(tool.id);
        // The sources load side by side; their results are taken in their fixed order. One that
        // gives nothing keeps what it loaded before.
        const CatalogSourceList &sources = catalogSources();
        std::vector<QCoro::Task<std::optional<QJsonValue>>> loads;
        // A QCoro task starts running when it is created, so all loads are under way before the
        // first one is awaited. They are stored in source order, which lets one index serve both
        // lists below.
        for (const auto &catalogSource : sources)
            loads.push_back(catalogSource->load(source, {*base, ids}));
        for (size_t index = 0; index < sources.size(); ++index)
            if (auto data = co_await loads[index]; data && takeSourceData(*sources[index], *data))
                CacheFiles::write(sources[index]->cacheFile(), compact(*data));
        keepDirectTools(feedTools);
        merge();
        // The bytes are stored as received, so reading the cache goes through the same decoding as
        // a fresh download.
        CacheFiles::write(CacheFiles::releases, bytes);
        writeSnapshot();
        setLastChecked(QDateTime::currentDateTime());
        setLoadError(std::nullopt);
    } catch (const std::exception &error) {
        // The time of the last check is left alone, so it still names the last refresh that
        // succeeded.
        setLoadError(u"Katalog konnte nicht geladen werden: "_s + userFacingDescription(error));
    }
    // Reached after success and after a caught error alike; without it no later refresh could
    // start.
    setIsRefreshing(false);
}

void CatalogueStore::writeSnapshot() const {
    CatalogueSnapshot{.base = m_mergedBase, .tools = m_tools, .appcasts = m_appcasts}.write();
}

QList<QUrl> CatalogueStore::remoteIconURLs() const {
    QList<QUrl> urls;
    QSet<QUrl> seen;
    // Entries that share an icon give one address, in the order of the list. Addresses with other
    // schemes are left out, as there is nothing to download for them.
    for (const CatalogTool &tool : m_tools)
        if (auto url = iconURL(tool); url && (url->scheme() == u"https"_s || url->scheme() == u"http"_s))
            if (!seen.contains(*url)) {
                seen.insert(*url);
                urls.append(*url);
            }
    return urls;
}

QCoro::Task<> CatalogueStore::loadIcons() {
    if (m_loadingIcons)
        co_return;
    m_loadingIcons = true;
    QPointer<CatalogueStore> self(this);
    const IconFiles icons = iconFolder();
    const QList<QUrl> urls = remoteIconURLs();
    const Fetcher source =
        icons.fetcherFrom(m_network.pool(), m_network.fetchTimeout(), m_network.fetchDeadline());
    // Starts from the files already kept, so an icon whose load fails still has its old file in
    // the result.
    QHash<QUrl, QString> found = icons.kept(urls);
    // The next batch starts only when the current one has been awaited completely. Ten addresses
    // give batches of 4, 4 and 2.
    for (qsizetype start = 0; start < urls.size(); start += iconsAtOnce) {
        std::vector<std::pair<QUrl, QCoro::Task<std::optional<QString>>>> batch;
        for (qsizetype at = start; at < std::min(urls.size(), start + iconsAtOnce); ++at) {
            const QUrl &url = urls.at(at);
            auto kept = found.constFind(url);
            batch.emplace_back(
                url, icons.load(source, url, kept != found.constEnd() ? std::optional(*kept) : std::nullopt));
        }
        for (auto &[url, load] : batch) {
            try {
                // An empty result takes the icon out of the map, unlike an exception, which leaves
                // the entry as it was.
                if (auto file = co_await load)
                    found.insert(url, *file);
                else
                    found.remove(url);
            } catch (const std::exception &error) {
                // The kept file, if any, stays in use.
                qCInfo(storeLog, "Symbol %s nicht geladen: %s", qPrintable(url.toDisplayString()),
                       qPrintable(userFacingDescription(error)));
            }
        }
        // The store may have been destroyed during the waits. The loop works on local copies only,
        // so this check is enough before the members are used again.
        if (!self)
            co_return;
    }
    // Replaced files go only once the rows show the new ones.
    setIconFiles(found);
    icons.keepOnly(found);
    m_loadingIcons = false;
}
