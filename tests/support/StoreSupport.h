#pragma once

#include "store/ToolboxStore.h"
#include "support/StoreProbe.h"

#include <QUrl>

#include <chrono>
#include <memory>

// The options of a store that talks to a test's fixture server: no background tasks; fetches,
// idle downloads and quitting a running copy bounded short; the test's workspace and trust anchors.
ToolboxStore::Options fixtureStoreOptions(Workspace *workspace, const QString &trustAnchors,
                                          std::chrono::milliseconds networkTimeout = std::chrono::seconds(3));

// Points the settings at the source and makes a store with the options.
std::unique_ptr<ToolboxStore> storeOn(const QUrl &source, const ToolboxStore::Options &options);

// A store without background tasks holding the tools, with what is installed scanned.
std::unique_ptr<ToolboxStore> storeWith(const CatalogTools &tools, const ToolboxStore::Options &options = {
                                                                       .startBackgroundTasks = false});
