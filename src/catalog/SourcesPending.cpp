#include "catalog/Sources.h"

// Placeholders until the update-feed, App Store and GitHub readers exist: they read nothing.
QCoro::Task<AppcastMap> loadAppcasts(Fetcher, QUrl, QStringList) {
    co_return AppcastMap{};
}
QCoro::Task<std::optional<QList<AppStoreApp>>> loadAppStore(Fetcher) {
    co_return std::nullopt;
}
QCoro::Task<std::optional<CatalogTools>> loadGitHub(Fetcher) {
    co_return std::nullopt;
}
