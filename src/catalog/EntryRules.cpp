/*
 * Decides what a catalogue entry offers for a given installed copy and update feed, and decodes
 * and sorts the entry list. usesAppStore is the switch that hasUpdate and releaseNotes ask first,
 * so that App Store data and download data are not mixed for one entry. A null copy means the app
 * is not installed, a null feed that nothing was announced. The one thing kept between calls is a
 * collator per thread.
 */
#include "catalog/EntryRules.h"

#include "catalog/NumericCompare.h"
#include "catalog/ReleaseFeed.h"

#include <QCollator>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace EntryRules {

CatalogTools decodeReleases(const QByteArray &bytes) {
    ReleaseFeed feed = ReleaseFeed::decode(bytes);
    CatalogTools tools;
    // An app without a decoded value is left out, and the others keep their order.
    for (const auto &[id, lenient] : feed.apps)
        if (lenient.value)
            tools.append(CatalogTool{id, *lenient.value, std::nullopt, std::nullopt});
    return tools;
}

void sortByName(CatalogTools &tools) {
    // Setting up the collator costs more than sorting a long list: one per thread, made once.
    thread_local const QCollator collator = [] {
        QCollator german{QLocale(QLocale::German, QLocale::Germany)};
        // Compares digits by value: "Tool 9" comes before "Tool 10".
        german.setNumericMode(true);
        german.setCaseSensitivity(Qt::CaseInsensitive);
        return german;
    }();
    // Each name's sort key is made once; comparing keys is far cheaper than comparing names.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(tools.size());
    for (qsizetype i = 0; i < tools.size(); ++i)
        keys.emplace_back(collator.sortKey(tools.at(i).release.name), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    CatalogTools sorted;
    sorted.reserve(tools.size());
    // Each index occurs once in the keys, so no entry is moved from twice.
    for (const auto &key : keys)
        sorted.append(std::move(tools[key.second]));
    tools = std::move(sorted);
}

bool usesAppStore(const CatalogTool &tool, const InstalledApp *copy) {
    if (!SourceTraits::storePage(tool))
        return false;
    // An installed copy decides by its own origin; without one, the store counts only when the
    // entry has no download file.
    if (copy)
        return copy->fromAppStore;
    return tool.release.file.isEmpty();
}

std::optional<QString> availableBuild(const CatalogTool &tool, const AppcastInfo *feed) {
    if (feed && feed->build)
        return feed->build;
    return tool.release.build;
}

bool hasUpdate(const CatalogTool &tool, const InstalledApp *copy, const AppcastInfo *feed) {
    if (!copy)
        return false;
    if (usesAppStore(tool, copy))
        return numericCompare(SourceTraits::storeVersion(tool).value_or(QString()), copy->version) > 0;
    // A store copy gets here only when the entry has no store page; it is not offered the download
    // instead.
    if (copy->fromAppStore || tool.release.file.isEmpty())
        return false;
    return tool.isNewer(*copy, availableBuild(tool, feed));
}

ReleaseNotes releaseNotes(const CatalogTool &tool, const InstalledApp *copy, const AppcastInfo *feed) {
    // A store entry without notes gives empty notes and does not fall through to the feed's.
    if (usesAppStore(tool, copy))
        return SourceTraits::storeNotes(tool).value_or(ReleaseNotes{});
    if (auto notes = SourceTraits::ownNotes(tool))
        return *notes;
    if (!feed)
        return {};
    return {feed->notes, feed->notesURL};
}

std::optional<QString> installedVersion(const InstalledApp *copy) {
    if (!copy)
        return std::nullopt;
    return copy->version.isEmpty() ? copy->build : copy->version;
}

} // namespace EntryRules
