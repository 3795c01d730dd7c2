#pragma once

#include "catalog/CatalogTool.h"

#include <QUrl>
#include <optional>

// What an entry's release notes say, and where more of them are.
struct ReleaseNotes {
    std::optional<QString> text;
    std::optional<QUrl> url;
    bool operator==(const ReleaseNotes &) const = default;
};

// Everything that an entry's origin decides outside the sources' own files: the store and the
// presenters ask these, never the origin's record itself.
namespace SourceTraits {
// The origin's short name on a row; nothing for the download feed. An entry that is both in the
// download feed and in the App Store is the feed's unless it can only come from the App Store.
std::optional<QString> badge(const CatalogTool &tool);
// The origin in the entry's details ("GitHub (owner/name)"); nothing for the download feed.
std::optional<QString> label(const CatalogTool &tool);
// Where the project's page is ("GitHub"), for the words of its button and menu entry.
std::optional<QString> projectHost(const CatalogTool &tool);
// The project's page (GitHub), and the entry's App Store page.
std::optional<QUrl> projectPage(const CatalogTool &tool);
std::optional<QUrl> storePage(const CatalogTool &tool);
// The page opened instead of an install when the toolbox cannot install the entry itself.
std::optional<QUrl> pageInsteadOfInstall(const CatalogTool &tool);
// The signing team a bundle of this entry must carry (`makerTeam` for the maker's apps), or
// nothing when an intact signature is enough.
std::optional<QString> requiredTeam(const CatalogTool &tool, const QString &makerTeam);
// Whether the entry's bundles come from others than the maker and so may never carry (or take
// the place of) one of the maker's identifiers.
bool foreignIdentity(const CatalogTool &tool);
// The line a row shows for an entry without a download of its own, when its origin has one.
std::optional<QString> noDownloadHint(const CatalogTool &tool);
// The security line of the details; nothing when there is none to say (as for an entry that
// comes through the App Store, `viaStore`).
std::optional<QString> securityNote(const CatalogTool &tool, bool viaStore);
// The App Store's version, notes and picture, when the entry has an App Store record.
std::optional<QString> storeVersion(const CatalogTool &tool);
std::optional<ReleaseNotes> storeNotes(const CatalogTool &tool);
// The notes the origin carries itself (GitHub's release text); nothing when they come from an
// update feed.
std::optional<ReleaseNotes> ownNotes(const CatalogTool &tool);
// The entry's icon: under the download feed's base, from the App Store, or none.
std::optional<QUrl> iconURL(const CatalogTool &tool, const std::optional<QUrl> &base);
} // namespace SourceTraits
