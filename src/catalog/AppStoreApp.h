#pragma once

#include <QJsonObject>
#include <QUrl>
#include <optional>

struct CatalogTool;

// One of the maker's apps in the App Store.
struct AppStoreApp {
    qint64 trackId = 0;
    QString name;
    QString version;
    bool isMac = false;
    std::optional<QUrl> artwork;
    std::optional<QString> summary;
    std::optional<QString> minOS;
    std::optional<QString> releaseDate;
    std::optional<qint64> sizeBytes;
    std::optional<QString> releaseNotes;

    bool operator==(const AppStoreApp &) const = default;

    static AppStoreApp fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // A catalogue entry for an App Store app that the download feed does not list.
    CatalogTool asTool() const;
    // The app's page in the App Store ("macappstore://HOST/de/app/idNNN").
    QUrl storeURL() const;
};
