#include "catalog/JsonFields.h"
#include "catalog/NormalizedId.h"
#include "catalog/ReleaseFeed.h"
#include "catalog/Sources.h"
#include "catalog/UrlPaths.h"
#include "platform/CacheFiles.h"
#include "platform/Errors.h"
#include "platform/PlainNames.h"
#include "store/ToolboxStore.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString ownId = u"quenlortoolbox"_s;

QByteArray compact(const QJsonValue &value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}
} // namespace

void ToolboxStore::sortByName(CatalogTools &tools) {
    QCollator collator{QLocale(QLocale::German, QLocale::Germany)};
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
    CatalogTools list = m_directTools;
    for (const auto &tool : m_githubTools) {
        bool shadowed = std::any_of(m_directTools.cbegin(), m_directTools.cend(),
                                    [&](const CatalogTool &direct) { return direct.id == tool.id; });
        if (!shadowed)
            list.append(tool);
    }
    for (const auto &app : m_appStoreApps) {
        QString key = normalizedID(app.name);
        auto match = std::find_if(list.begin(), list.end(), [&](const CatalogTool &tool) {
            return tool.id == key || normalizedID(tool.release.name) == key;
        });
        if (match != list.end())
            match->appStore = app;
        else if (PlainNames::isPlain(key)) // an entry of its own: its id names files too
            list.append(app.asTool());
    }
    sortByName(list);
    setTools(list);
}

QCoro::Task<> ToolboxStore::refresh() {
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
        // The three loads run side by side; their results are taken in a fixed order.
        auto appcastLoad = loadAppcasts(source, *base, ids);
        auto appStoreLoad = loadAppStore(source);
        auto gitHubLoad = loadGitHub(source);

        setAppcasts(co_await appcastLoad);
        if (auto github = co_await gitHubLoad) {
            setGithubTools(*github);
            CacheFiles::write(CacheFiles::gitHub, compact(toJsonArray(*github)));
        }
        if (auto apps = co_await appStoreLoad) {
            setAppStoreApps(*apps);
            CacheFiles::write(CacheFiles::appStore, compact(toJsonArray(*apps)));
        }
        apply(feedTools);
        CacheFiles::write(CacheFiles::releases, bytes);
        CacheFiles::write(CacheFiles::appcasts, compact(toJsonObject(m_appcasts)));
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
        m_iconsCheckedAt = m_clock->now();
        loadIcons();
    }
}
