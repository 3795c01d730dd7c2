#pragma once

#include "catalog/CatalogTool.h"

#include <QDateTime>
#include <QString>

// Archives whose download has not finished, kept in "partial/" in the cache folder (0700) so that
// the next attempt can continue them: one file per entry and version, with the server's validator
// beside it.
namespace PartialDownloads {

// Installs and the mirror each have their own folder, each cleaned against its own catalogue.
enum class Use { install, mirror };

// Where the entry's archive is downloaded to; the folder is created.
QString pathFor(const CatalogTool &tool, Use use = Use::install);
// The same for any archive, named by what identifies it.
QString pathFor(const QString &id, const QString &version, const QString &sha256);
// Removes partial files that a later attempt cannot continue: older than a week, of versions no
// longer in the catalogue, without their validator, or larger than the feed's size of the entry.
void removeStale(const CatalogTools &catalogue, const QDateTime &now = QDateTime::currentDateTime(),
                 Use use = Use::install);

} // namespace PartialDownloads
