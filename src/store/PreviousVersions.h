#pragma once

#include "catalog/CatalogTool.h"

#include <QMap>
#include <QString>

// The copies that updates replaced, kept so that an update can be undone: at most one per entry,
// in "previous/<id>/<slot>/<Name>.app" in the cache folder (0700). A placement retires the old
// copy into a fresh slot; once it succeeded, the slot replaces the entry's earlier one.
namespace PreviousVersions {

// A fresh, empty slot for the entry, created.
QString newSlot(const QString &id);
// Keeps the slot when it holds a bundle and drops the entry's other slots; drops an empty slot.
void commit(const QString &id, const QString &slot);
// The kept copy of every entry that has one, read like an installed copy.
QMap<QString, InstalledApp> scan(const CatalogTools &tools);
// Removes the entry's kept copy, or every kept copy.
void remove(const QString &id);
void removeAll();
// Bytes that the kept copies take on disk (links are not followed).
qint64 diskUsage();

} // namespace PreviousVersions
