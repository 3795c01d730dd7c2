#include "catalog/IconFiles.h"
#include "catalog/SourceTraits.h"
#include "platform/CacheFiles.h"
#include "platform/Errors.h"
#include "store/StoreLog.h"
#include "store/ToolboxStore.h"

#include <QPointer>
#include <QSet>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Icons are asked for a few at a time: a large catalogue must not queue a thousand requests
// whose deadlines run while they wait for a connection.
constexpr qsizetype iconsAtOnce = 4;

IconFiles iconFolder() {
    return IconFiles(CacheFiles::folder() + u"/icons"_s);
}
} // namespace

QList<QUrl> ToolboxStore::remoteIconURLs() const {
    QList<QUrl> urls;
    QSet<QUrl> seen;
    // The base comes from the settings file: read once, not once per entry.
    const std::optional<QUrl> base = sourceBase();
    for (const CatalogTool &tool : m_tools)
        if (auto url = SourceTraits::iconURL(tool, base);
            url && (url->scheme() == u"https"_s || url->scheme() == u"http"_s))
            if (!seen.contains(*url)) {
                seen.insert(*url);
                urls.append(*url);
            }
    return urls;
}

void ToolboxStore::setIconFiles(const QHash<QUrl, QString> &value) {
    if (m_iconFiles == value)
        return;
    m_iconFiles = value;
    Q_EMIT iconFilesChanged();
}

void ToolboxStore::loadKeptIcons() {
    setIconFiles(iconFolder().kept(remoteIconURLs()));
}

QCoro::Task<> ToolboxStore::loadIcons() {
    if (m_loadingIcons)
        co_return;
    m_loadingIcons = true;
    QPointer<ToolboxStore> self(this);
    const IconFiles icons = iconFolder();
    const QList<QUrl> urls = remoteIconURLs();
    const Fetcher source = icons.fetcherFrom(m_network, m_options.fetchTimeout, m_options.fetchDeadline);
    QHash<QUrl, QString> found = icons.kept(urls);
    // With ten addresses the batches cover 0-3, 4-7 and 8-9. The tasks of a batch start when they
    // are created, so awaiting them in order only collects results.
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
        // The store may have been destroyed during an await; from here on members are touched, so
        // the coroutine has to stop first.
        if (!self)
            co_return;
    }
    // Replaced files go only once the rows show the new ones.
    setIconFiles(found);
    icons.keepOnly(found);
    m_loadingIcons = false;
}
