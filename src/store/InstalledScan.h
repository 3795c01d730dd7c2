#pragma once

#include "catalog/CatalogTool.h"

#include <QMap>
#include <QStringList>

// Finding the installed copies of catalogue entries on disk.
namespace InstalledScan {

// Reads an app bundle: its wrapped iPhone/iPad list first, else Contents/Info.plist. Nothing when
// the property list is unreadable or not a dictionary.
std::optional<InstalledApp> read(const QUrl &bundle);

// The folders searched for installed copies, in order: the install folder, the system's and the
// user's applications folder.
QStringList folders(const QString &installFolder);

// For every entry, the first readable "<appName>.app" directly in one of the folders, in order.
QMap<QString, InstalledApp> scan(const CatalogTools &tools, const QStringList &folders);

} // namespace InstalledScan
