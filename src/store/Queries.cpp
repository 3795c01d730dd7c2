/*
 * Answers questions about entries from the store's tools, installed copies and appcasts, without
 * changing them. usesAppStore picks the channel, and hasUpdate and releaseNotes then take the
 * version or notes from that channel.
 */
#include "catalog/NumericCompare.h"
#include "catalog/SourceTraits.h"
#include "store/ToolboxStore.h"

using namespace Qt::StringLiterals;

bool ToolboxStore::usesAppStore(const CatalogTool &tool) const {
    if (!SourceTraits::storePage(tool))
        return false;
    // The installed copy's origin decides before the catalogue does: a directly installed copy
    // stays with direct downloads even though a store page exists.
    auto copy = m_installed.constFind(tool.id);
    if (copy != m_installed.constEnd())
        return copy->fromAppStore;
    return tool.release.file.isEmpty();
}

std::optional<QString> ToolboxStore::availableBuild(const CatalogTool &tool) const {
    // A build named by the appcast wins over the catalogue's; a feed without one falls through.
    auto feed = m_appcasts.constFind(tool.id);
    if (feed != m_appcasts.constEnd() && feed->build)
        return feed->build;
    return tool.release.build;
}

bool ToolboxStore::hasUpdate(const CatalogTool &tool) const {
    auto copy = m_installed.constFind(tool.id);
    if (copy == m_installed.constEnd())
        return false;
    if (usesAppStore(tool))
        return numericCompare(SourceTraits::storeVersion(tool).value_or(QString()), copy->version) > 0;
    // fromAppStore can still be true here when the entry has no store page; such a copy gets no
    // update offered, even if a file exists.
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
    if (usesAppStore(tool))
        return SourceTraits::storeNotes(tool).value_or(ReleaseNotes{});
    if (auto notes = SourceTraits::ownNotes(tool))
        return *notes;
    auto feed = m_appcasts.constFind(tool.id);
    if (feed == m_appcasts.constEnd())
        return {};
    return {feed->notes, feed->notesURL};
}

std::optional<QUrl> ToolboxStore::iconURL(const CatalogTool &tool) const {
    return SourceTraits::iconURL(tool, sourceBase());
}
