#pragma once

#include "catalog/AppcastInfo.h"
#include "catalog/CatalogSource.h"
#include "catalog/CatalogTool.h"
#include "catalog/Fetcher.h"

#include <QCoro/QCoroTask>

// The secondary sources of the catalogue. None of them fails as a whole: an update feed that
// cannot be read has no entry in the map, and a source that cannot be read gives nothing.
QCoro::Task<AppcastMap> loadAppcasts(Fetcher fetcher, QUrl base, QStringList ids);
QCoro::Task<std::optional<QList<AppStoreApp>>> loadAppStore(Fetcher fetcher);
QCoro::Task<std::optional<CatalogTools>> loadGitHub(Fetcher fetcher);

// The sources as the store loads, caches and merges them, in the order of their merge: the update
// feeds, GitHub (entries of its own unless the download feed has them), the App Store (its
// record on the entry of the same name, else an entry of its own).
const CatalogSourceList &catalogSources();
std::unique_ptr<const CatalogSource> updateFeedSource();
std::unique_ptr<const CatalogSource> gitHubSource();
std::unique_ptr<const CatalogSource> appStoreSource();

// The decoders of the App Store and GitHub answers, without the network; for tests and fuzzing.
// Both throw a ToolboxError on an answer that cannot be used.
QList<AppStoreApp> decodeAppStoreLookup(const QByteArray &body);
// The first GitHub-hosted app's entry from its repository answer and, when there is one, its
// latest-release answer.
CatalogTool decodeGitHubAnswers(const QByteArray &repository, const std::optional<QByteArray> &latestRelease);
