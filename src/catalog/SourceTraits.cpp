/*
 * Derives what is shown and demanded for an entry from its hosted record, its App Store record and
 * whether its release names a file. More than one of these can hold at once, so the order of the
 * tests decides which origin wins. Nothing is stored between calls; an absent result means that
 * the question does not apply to the entry.
 */
#include "catalog/SourceTraits.h"

#include "catalog/AppcastInfo.h"
#include "catalog/UrlPaths.h"

using namespace Qt::StringLiterals;

namespace SourceTraits {

std::optional<QString> badge(const CatalogTool &tool) {
    // With a file and a store record this is skipped, so an entry of the feed that is also in the
    // store gets no badge.
    if (tool.release.file.isEmpty() && tool.appStore)
        return u"App Store"_s;
    if (tool.hosted)
        return tool.hosted->host;
    return std::nullopt;
}

std::optional<QString> label(const CatalogTool &tool) {
    if (tool.hosted)
        return tool.hosted->host + u" ("_s + tool.hosted->repo + u")"_s;
    return std::nullopt;
}

std::optional<QString> projectHost(const CatalogTool &tool) {
    if (tool.hosted)
        return tool.hosted->host;
    return std::nullopt;
}

std::optional<QUrl> projectPage(const CatalogTool &tool) {
    if (tool.hosted)
        return tool.hosted->pageURL;
    return std::nullopt;
}

std::optional<QUrl> storePage(const CatalogTool &tool) {
    if (tool.appStore)
        return tool.appStore->storeURL();
    return std::nullopt;
}

std::optional<QUrl> pageInsteadOfInstall(const CatalogTool &tool) {
    // The project page wins when the entry has both.
    if (auto page = projectPage(tool))
        return page;
    return storePage(tool);
}

std::optional<QString> requiredTeam(const CatalogTool &tool, const QString &makerTeam) {
    // Apps of hosted projects need an intact signature only; everything else the maker's team.
    if (tool.hosted)
        return std::nullopt;
    return makerTeam;
}

bool foreignIdentity(const CatalogTool &tool) {
    // The same test as in requiredTeam(): entries excused from the maker's team are exactly those
    // barred from its identifiers. Change both together.
    return tool.hosted.has_value();
}

std::optional<QString> noDownloadHint(const CatalogTool &tool) {
    // For a hosted entry exactly one of this hint and securityNote() is present, depending on the
    // file.
    if (tool.hosted && tool.release.file.isEmpty())
        return u"Kein macOS-Download – Anleitung auf "_s + tool.hosted->host;
    return std::nullopt;
}

std::optional<QString> securityNote(const CatalogTool &tool, bool viaStore) {
    // Tested before viaStore, which therefore has no effect on hosted entries.
    if (tool.hosted) {
        if (tool.release.file.isEmpty())
            return std::nullopt;
        return u"SHA-256 von "_s + tool.hosted->host + u" geprüft, ohne Developer-ID-Signatur"_s;
    }
    if (viaStore)
        return std::nullopt;
    // A release that does not state whether it is notarized gets the shorter line.
    return tool.release.notarized.value_or(false) ? u"Developer ID, notarisiert, SHA-256 geprüft"_s
                                                  : u"Developer ID, SHA-256 geprüft"_s;
}

std::optional<QString> storeVersion(const CatalogTool &tool) {
    if (tool.appStore)
        return tool.appStore->version;
    return std::nullopt;
}

std::optional<ReleaseNotes> storeNotes(const CatalogTool &tool) {
    if (!tool.appStore)
        return std::nullopt;
    auto notes = tool.appStore->releaseNotes;
    // A result without text still tells the caller that a store record exists.
    return ReleaseNotes{notes ? AppcastInfo::plainText(*notes) : std::nullopt, std::nullopt};
}

std::optional<ReleaseNotes> ownNotes(const CatalogTool &tool) {
    if (!tool.hosted)
        return std::nullopt;
    auto notes = tool.hosted->notes;
    return ReleaseNotes{notes ? AppcastInfo::markdownText(*notes) : std::nullopt,
                        appendingPath(tool.hosted->pageURL, u"releases"_s)};
}

std::optional<QUrl> iconURL(const CatalogTool &tool, const std::optional<QUrl> &base) {
    if (tool.hosted)
        return std::nullopt;
    if (!tool.release.file.isEmpty()) {
        // An entry with a file never falls back to the store's artwork, even when the base is
        // missing.
        if (!base)
            return std::nullopt;
        // The id is the file name: "fotolaufer2" gives assets/img/fotolaufer2.png.
        return appendingPath(*base, u"assets/img/"_s + tool.id + u".png"_s);
    }
    if (tool.appStore)
        return tool.appStore->artwork;
    return std::nullopt;
}

} // namespace SourceTraits
