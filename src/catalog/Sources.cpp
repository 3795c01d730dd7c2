/*
 * Builds the source list once, on the first call, and returns that same list from then on.
 */
#include "catalog/Sources.h"

const CatalogSourceList &catalogSources() {
    static const CatalogSourceList sources = [] {
        CatalogSourceList list;
        list.push_back(updateFeedSource());
        list.push_back(gitHubSource());
        list.push_back(appStoreSource());
        return list;
    }();
    return sources;
}
