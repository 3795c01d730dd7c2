/*
 * Creates a store's connection pool and response cache when they are first needed and shares them
 * among its fetchers and install jobs.
 */
#include "catalog/NetworkPool.h"
#include "catalog/ResponseCache.h"
#include "platform/CacheFiles.h"
#include "store/StoreOptions.h"

using namespace Qt::StringLiterals;

StoreNetwork::StoreNetwork(const StoreOptions &options) : m_options(options) {}

// Defined here because the unique_ptr needs the full NetworkPool type, which the header only
// declares.
StoreNetwork::~StoreNetwork() = default;

NetworkPool *StoreNetwork::pool() {
    if (!m_pool)
        m_pool = std::make_unique<NetworkPool>(NetworkPool::defaultSize);
    // The pool stays owned by this object.
    return m_pool.get();
}

Fetcher StoreNetwork::fetcher() {
    if (!m_responses)
        m_responses = std::make_shared<ResponseCache>(CacheFiles::folder() + u"/http"_s);
    return Fetcher(pool(), m_options.fetchTimeout, m_options.fetchDeadline, m_responses);
}

InstallJob::Options StoreNetwork::jobOptions() {
    return {.network = pool(),
            .limits = m_options.downloadLimits,
            .resumes = m_options.downloadResumes,
            .resumeBackoff = m_options.resumeBackoff};
}
