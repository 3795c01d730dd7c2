#pragma once

#include "catalog/AppStoreApp.h"
#include "catalog/HostedOrigin.h"
#include "catalog/InstalledApp.h"
#include "catalog/Release.h"

#include <QList>

// One catalogue entry: a release on offer, possibly with an App Store record or the hosted project it
// comes from (GitHub).
struct CatalogTool {
    QString id;
    Release release;
    std::optional<AppStoreApp> appStore;
    std::optional<HostedOrigin> hosted;

    bool operator==(const CatalogTool &) const = default;

    static CatalogTool fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // Where the archive lies: an absolute https address from the feed, or the file under the source base.
    std::optional<QUrl> downloadURL(const std::optional<QUrl> &base) const;
    // The bundle's file name without ".app"; empty when the feed's text would not make a plain
    // file name (PlainNames::isBundleName).
    QString appName() const;
    std::optional<qint64> requiredMajorOS() const;
    bool appleSiliconOnly() const;
    // Why this machine cannot install the entry, in German; nothing when it can.
    std::optional<QString> unsupportedReason() const;
    std::optional<QString> unsupportedReason(qint64 systemMajorVersion) const;
    // Whether this release is newer than the installed copy, the build on offer breaking a tie.
    bool isNewer(const InstalledApp &installed, const std::optional<QString> &build) const;
};

using CatalogTools = QList<CatalogTool>;
