/*
 * Answers questions about a single entry from the loaded catalogue, the installed copies and the
 * appcasts, without changing the store. usesAppStore is the pivot: hasUpdate and releaseNotes ask
 * it first, and because it is true only when tool.appStore is set, they may use that field without
 * another check.
 */
#include "catalog/NumericCompare.h"
#include "catalog/UrlPaths.h"
#include "store/ToolboxStore.h"

using namespace Qt::StringLiterals;

bool ToolboxStore::usesAppStore(const CatalogTool &tool) const {
    if (!tool.appStore)
        return false;
    auto copy = m_installed.constFind(tool.id);
    // An installed copy decides over the catalogue: an entry offered both ways follows the channel
    // its copy came from.
    if (copy != m_installed.constEnd())
        return copy->fromAppStore;
    return tool.release.file.isEmpty();
}

std::optional<QString> ToolboxStore::availableBuild(const CatalogTool &tool) const {
    auto feed = m_appcasts.constFind(tool.id);
    // The appcast's build goes before the release's; a feed that names no build falls back to it.
    if (feed != m_appcasts.constEnd() && feed->build)
        return feed->build;
    return tool.release.build;
}

bool ToolboxStore::hasUpdate(const CatalogTool &tool) const {
    auto copy = m_installed.constFind(tool.id);
    if (copy == m_installed.constEnd())
        return false;
    if (usesAppStore(tool))
        return numericCompare(tool.appStore->version, copy->version) > 0;
    // An App Store copy gets here only when its entry has no App Store record; the direct release
    // is then not offered as its update.
    if (copy->fromAppStore || tool.release.file.isEmpty())
        return false;
    return tool.isNewer(*copy, availableBuild(tool));
}

CatalogTools ToolboxStore::updates() const {
    CatalogTools result;
    for (const auto &tool : m_tools)
        if (hasUpdate(tool))
            result.append(tool);
    return result;
}

ReleaseNotes ToolboxStore::releaseNotes(const CatalogTool &tool) const {
    if (usesAppStore(tool)) {
        auto notes = tool.appStore->releaseNotes;
        return {notes ? AppcastInfo::plainText(*notes) : std::nullopt, std::nullopt};
    }
    if (tool.github) {
        auto notes = tool.github->notes;
        return {notes ? AppcastInfo::markdownText(*notes) : std::nullopt,
                appendingPath(tool.github->pageURL, u"releases"_s)};
    }
    auto feed = m_appcasts.constFind(tool.id);
    if (feed == m_appcasts.constEnd())
        return {};
    return {feed->notes, feed->notesURL};
}

std::optional<QUrl> ToolboxStore::iconURL(const CatalogTool &tool) const {
    if (tool.github)
        return std::nullopt;
    if (!tool.release.file.isEmpty()) {
        auto base = sourceBase();
        // An entry with a release file never falls back to the App Store artwork, even when the
        // source address is unusable.
        if (!base)
            return std::nullopt;
        return appendingPath(*base, u"assets/img/"_s + tool.id + u".png"_s);
    }
    if (tool.appStore)
        return tool.appStore->artwork;
    return std::nullopt;
}
