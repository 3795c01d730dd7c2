#pragma once

#include "catalog/AppcastInfo.h"
#include "catalog/CatalogTool.h"

#include <QByteArray>
#include <QUrl>

// The merged catalogue as the store last made it from the download feed and the other sources,
// kept beside their cache files, so that a short command that only lists the cached catalogue
// needs neither the sources nor their merge. Its file is named after the toolbox's version and
// build (another build may merge differently), and it counts only while no cache file is newer.
struct CatalogueSnapshot {
    // The source the entries were merged from (their icons' addresses depend on it).
    std::optional<QUrl> base;
    CatalogTools tools;
    AppcastMap appcasts;

    QByteArray encode() const;
    // Throws a ToolboxError when the bytes are not such a snapshot.
    static CatalogueSnapshot decode(const QByteArray &bytes);

    // The snapshot of this build in the cache folder, when it is there and no other cache file
    // is newer; nothing otherwise (also for a file that does not decode).
    static std::optional<CatalogueSnapshot> readCurrent();
    // Whether this build's snapshot is there and no cache file is newer.
    static bool isCurrent();
    // Writes this build's snapshot and removes those of other builds.
    void write() const;
};
