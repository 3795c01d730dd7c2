#include "store/ToolboxStore.h"
#include "platform/Errors.h"
#include "store/StoreLog.h"

#include "catalog/JsonFields.h"
#include "catalog/Sources.h"
#include "install/PartialDownloads.h"
#include "install/PlacementJournal.h"
#include "install/WorkFolders.h"
#include "platform/ApplicationFolders.h"
#include "platform/CacheFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// Stores the value and tells the signal only when it differs from the current one.
template <typename T> bool assign(T &field, const T &value) {
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

ToolboxStore::ToolboxStore(Options options, QObject *parent)
    : QObject(parent), m_options(options), m_network(new NetworkPool(NetworkPool::defaultSize, this)),
      m_responses(std::make_shared<ResponseCache>(CacheFiles::folder() + u"/http"_s)),
      m_clock(options.clock ? options.clock : new BootClock(this)),
      m_ownWorkspace(options.workspace ? nullptr : new DesktopWorkspace),
      m_workspace(options.workspace ? options.workspace : m_ownWorkspace.get()) {
    // Placements and work folders left behind by toolbox processes that ended during an install.
    PlacementJournal::recoverInterrupted();
    WorkFolders::removeStale();
    loadCachedCatalog();
    loadKeptIcons();
    PartialDownloads::removeStale(m_tools);
    rescan();
    if (m_options.startBackgroundTasks) {
        // The scheduler begins once the constructor has returned and the event loop runs.
        QTimer::singleShot(0, this, [this] { startScheduler(); });
        watchInstalledApps();
    }
}

void ToolboxStore::setTools(const CatalogTools &value) {
    if (assign(m_tools, value))
        Q_EMIT toolsChanged();
}
void ToolboxStore::setInstalled(const InstalledMap &value) {
    if (assign(m_installed, value))
        Q_EMIT installedChanged();
}
void ToolboxStore::setAppcasts(const AppcastMap &value) {
    if (assign(m_appcasts, value))
        Q_EMIT appcastsChanged();
}
void ToolboxStore::setPhases(const PhaseMap &value) {
    if (assign(m_phases, value))
        Q_EMIT phasesChanged();
}
void ToolboxStore::setPhase(const QString &id, const Phase &phase) {
    m_phases.insert(id, phase);
    Q_EMIT phasesChanged();
}
void ToolboxStore::setIsRefreshing(bool value) {
    if (assign(m_isRefreshing, value))
        Q_EMIT isRefreshingChanged();
}
void ToolboxStore::setLastChecked(const std::optional<QDateTime> &value) {
    if (assign(m_lastChecked, value))
        Q_EMIT lastCheckedChanged();
}
void ToolboxStore::setLoadError(const std::optional<QString> &value) {
    if (assign(m_loadError, value))
        Q_EMIT loadErrorChanged();
}
void ToolboxStore::setNotice(const std::optional<Notice> &value) {
    if (assign(m_notice, value))
        Q_EMIT noticeChanged();
}
void ToolboxStore::setPreviousVersions(const InstalledMap &value) {
    if (assign(m_previousVersions, value))
        Q_EMIT previousVersionsChanged();
}

std::optional<Settings::Refusal> ToolboxStore::changeSetting(const QString &name, const QVariant &value) {
    if (auto refusal = m_settings.change(name, value))
        return refusal;
    followSettingChange(name);
    return std::nullopt;
}

std::optional<Settings::Refusal> ToolboxStore::resetSetting(const QString &name) {
    if (auto failure = m_settings.remove(name))
        return Settings::Refusal{Settings::Refusal::Kind::notWritten, *failure};
    followSettingChange(name);
    return std::nullopt;
}

void ToolboxStore::followSettingChange(const QString &name) {
    auto key = Settings::key(name);
    if (!key)
        return;
    switch (key->followUp) {
    case Settings::FollowUp::rescan:
        rescan();
        break;
    case Settings::FollowUp::refresh:
        refresh();
        break;
    case Settings::FollowUp::none:
        break;
    }
}

std::optional<QUrl> ToolboxStore::sourceBase() const {
    return Settings::sourceBase(m_settings.sourceURL());
}

QUrl ToolboxStore::installDirectory() const {
    bool user = m_settings.installLocation() == u"user"_s;
    return QUrl::fromLocalFile(user ? ApplicationFolders::user() : ApplicationFolders::system());
}

namespace {
void skippedCacheFile(const std::exception &error) {
    qCInfo(storeLog, "Zwischengespeicherter Katalog übergangen: %s",
           qPrintable(userFacingDescription(error)));
}
} // namespace

void ToolboxStore::loadCachedCatalog() {
    // Independent steps; a missing or damaged file skips its step silently.
    try {
        if (auto bytes = CacheFiles::read(CacheFiles::releases))
            apply(decode(*bytes));
    } catch (const std::exception &error) {
        skippedCacheFile(error);
    }
    for (const auto &source : catalogSources()) {
        try {
            if (auto bytes = CacheFiles::read(source->cacheFile()))
                takeSourceData(*source, parseJson(*bytes));
        } catch (const std::exception &error) {
            skippedCacheFile(error);
        }
    }
    merge();
}

bool ToolboxStore::takeSourceData(const CatalogSource &source, const QJsonValue &data) {
    try {
        Catalogue scratch;
        source.merge(data, scratch);
    } catch (const std::exception &error) {
        skippedCacheFile(error);
        return false;
    }
    m_sourceData.insert(source.name(), data);
    return true;
}

void ToolboxStore::setSourceData(const QString &name, const QJsonValue &data) {
    for (const auto &source : catalogSources())
        if (source->name() == name && takeSourceData(*source, data))
            merge();
}
