#pragma once

#include "catalog/AppcastInfo.h"
#include "catalog/CatalogSource.h"
#include "catalog/CatalogTool.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QUrl>

class Settings;
class StoreNetwork;

// The catalogue as the toolbox knows it: the download feed's entries merged with what every
// source of catalogSources() loaded, the update feeds' announcements, the state of the last
// refresh and the kept remote icons. It reads and writes its cache files; it never looks at
// what is installed. Lives on the main thread; every field notifies only when it really changes.
class CatalogueStore : public QObject {
    Q_OBJECT

public:
    CatalogueStore(const Settings &settings, StoreNetwork &network, QObject *parent = nullptr);

    const CatalogTools &tools() const { return m_tools; }
    const AppcastMap &appcasts() const { return m_appcasts; }
    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<QDateTime> &lastChecked() const { return m_lastChecked; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    // The kept file of each remote catalogue icon (see IconFiles).
    const QHash<QUrl, QString> &iconFiles() const { return m_iconFiles; }
    // The download feed's entries as they came, without the other sources' additions.
    const CatalogTools &directTools() const { return m_directTools; }
    // What each source of catalogSources() loaded last, under its name (as its cache file holds
    // it); null when it has loaded nothing yet.
    QJsonValue sourceData(const QString &name) const { return m_sourceData.value(name); }

    // The entry's announcement in its update feed; null when it has none.
    const AppcastInfo *appcast(const QString &id) const;
    // The source as the settings give it now.
    std::optional<QUrl> sourceBase() const;
    // The entry's icon, under the source as it was when the catalogue was last merged (read from
    // the cache or refreshed): the settings are read once for the whole list, not once per entry.
    std::optional<QUrl> iconURL(const CatalogTool &tool) const;

    // Reads the cached catalogue and the kept icons; a missing or damaged file is passed over.
    void loadCached();
    // Loads the whole catalogue anew and caches it; never throws; does nothing while another
    // refresh runs.
    QCoro::Task<> refresh();
    // Loads the remote catalogue icons, or asks whether the kept ones changed; never throws.
    QCoro::Task<> loadIcons();

Q_SIGNALS:
    void toolsChanged();
    void appcastsChanged();
    void isRefreshingChanged();
    void lastCheckedChanged();
    void loadErrorChanged();
    void iconFilesChanged();

private:
    // Tests put a catalogue in place without a feed (tests/support/StoreProbe).
    friend struct StoreProbe;
    void setTools(const CatalogTools &value);
    void setAppcasts(const AppcastMap &value);
    void setIsRefreshing(bool value);
    void setLastChecked(const std::optional<QDateTime> &value);
    void setLoadError(const std::optional<QString> &value);
    void setIconFiles(const QHash<QUrl, QString> &value);
    // Takes data for the named source as a load would and merges again; data it cannot use is
    // refused and the earlier data stays.
    void setSourceData(const QString &name, const QJsonValue &data);

    // Keeps the download feed's entries, without the toolbox itself.
    void keepDirectTools(const CatalogTools &feedTools);
    void merge();
    // Keeps what the source loaded, unless it cannot use it (false).
    bool takeSourceData(const CatalogSource &source, const QJsonValue &data);
    QList<QUrl> remoteIconURLs() const;
    // Keeps the merged catalogue for commands that only list it (CatalogueSnapshot).
    void writeSnapshot() const;

    const Settings &m_settings;
    StoreNetwork &m_network;
    CatalogTools m_tools;
    AppcastMap m_appcasts;
    QHash<QString, QJsonValue> m_sourceData;
    CatalogTools m_directTools;
    bool m_isRefreshing = false;
    std::optional<QDateTime> m_lastChecked;
    std::optional<QString> m_loadError;
    QHash<QUrl, QString> m_iconFiles;
    bool m_loadingIcons = false;
    std::optional<QUrl> m_mergedBase;
};
