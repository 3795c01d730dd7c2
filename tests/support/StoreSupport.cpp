/*
 * Builds stores for tests and returns them already started: one finds its source in the settings,
 * the other is handed its tools through StoreProbe.
 */
#include "support/StoreSupport.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

ToolboxStore::Options fixtureStoreOptions(Workspace *workspace, const QString &trustAnchors,
                                          std::chrono::milliseconds networkTimeout) {
    // networkTimeout bounds both fetches and idle downloads.
    return {.startBackgroundTasks = false,
            .fetchTimeout = networkTimeout,
            .downloadLimits = {.idleTimeout = networkTimeout},
            .workspace = workspace,
            .trustAnchors = trustAnchors,
            .quitRounds = 20,
            .quitPause = 50ms};
}

std::unique_ptr<ToolboxStore> storeOn(const QUrl &source, const ToolboxStore::Options &options) {
    // Written before the store exists, so that the source is in place by construction and start().
    Settings().setValue(u"sourceURL"_s, source.toString());
    auto store = std::make_unique<ToolboxStore>(options);
    store->start();
    return store;
}

std::unique_ptr<ToolboxStore> storeWith(const CatalogTools &tools, const ToolboxStore::Options &options) {
    auto store = std::make_unique<ToolboxStore>(options);
    store->start();
    StoreProbe::setTools(*store, tools);
    // Comes after setTools() so that the scan runs with the tools in place.
    store->rescan();
    return store;
}
