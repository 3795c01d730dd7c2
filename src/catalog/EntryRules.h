#pragma once

#include "catalog/AppcastInfo.h"
#include "catalog/CatalogTool.h"
#include "catalog/SourceTraits.h"

#include <QByteArray>

// What the catalogue says about one entry, given its installed copy and what its update feed
// announced (either may be absent): plain rules without state, which the store, the panel and
// the command line all ask.
namespace EntryRules {

// The download feed's entries in its order; throws a ToolboxError for a feed that is not usable.
CatalogTools decodeReleases(const QByteArray &bytes);
// Sorts entries by name the way a file viewer does: case-insensitive, numbers by value; stable.
void sortByName(CatalogTools &tools);

// Whether the entry is installed and updated through the App Store.
bool usesAppStore(const CatalogTool &tool, const InstalledApp *copy);
// The build the entry's update feed announces, else the download feed's.
std::optional<QString> availableBuild(const CatalogTool &tool, const AppcastInfo *feed);
// Whether the installed copy is older than what is on offer.
bool hasUpdate(const CatalogTool &tool, const InstalledApp *copy, const AppcastInfo *feed);
ReleaseNotes releaseNotes(const CatalogTool &tool, const InstalledApp *copy, const AppcastInfo *feed);
// The installed copy's version, or its build when it has no version.
std::optional<QString> installedVersion(const InstalledApp *copy);

} // namespace EntryRules
