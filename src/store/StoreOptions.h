#pragma once

#include "BuildConfig.h"
#include "catalog/Fetcher.h"
#include "install/Download.h"
#include "install/InstallJob.h"
#include "platform/ContinuousClock.h"

#include <chrono>
#include <memory>

class NetworkPool;
class ResponseCache;
class Workspace;

// How a store behaves: its bounds, waits and the services that tests replace.
struct StoreOptions {
    // The tray starts its scheduler and watchers; the command line does not.
    bool startBackgroundTasks = true;
    std::chrono::milliseconds fetchTimeout = Fetcher::defaultTimeout;
    // The whole answer of a feed or lookup must have arrived within this time.
    std::chrono::milliseconds fetchDeadline = Fetcher::defaultDeadline;
    // Idle, speed and size bounds of archive downloads.
    Download::Limits downloadLimits;
    // A dropped or stalled download is resumed this many times, waiting the back-off, then
    // twice that, and so on, before the attempt.
    int downloadResumes = 3;
    std::chrono::milliseconds resumeBackoff = std::chrono::seconds(1);
    // The clock of the scheduler's and watcher's waits; the store makes a BootClock when null.
    ContinuousClock *clock = nullptr;
    // The length of one scheduler hour and the watcher period; shortened by tests.
    ContinuousClock::Duration hour = std::chrono::hours(1);
    // The part of each interval by which an automatic refresh may come early, at random.
    double scheduleSpread = 0.1;
    // How long the refresh on launch waits after the scheduler's start: the tray lets its start
    // (the list from the cache, the panel asked for at start) be drawn first.
    ContinuousClock::Duration launchRefreshDelay = ContinuousClock::Duration::zero();
    ContinuousClock::Duration watcherPeriod = std::chrono::seconds(60);
    // Running processes are polled often only while it matters (see watchProcessesClosely).
    std::chrono::milliseconds processPollInterval = std::chrono::seconds(2);
    std::chrono::milliseconds idleProcessPollInterval = std::chrono::seconds(10);
    // Listen for wake-ups on the system bus.
    bool useSystemBus = true;
    // Opening pages and apps, the file manager and the Trash; the store makes a
    // DesktopWorkspace when null.
    Workspace *workspace = nullptr;
    // The trust anchors for the maker's signatures (a PEM file).
    QString trustAnchors = BuildConfig::trustAnchorFile();
    // Quitting a running copy: rounds and the pause between them; notice lifetimes.
    int quitRounds = 50;
    ContinuousClock::Duration quitPause = std::chrono::milliseconds(200);
    ContinuousClock::Duration plainNoticeLifetime = std::chrono::seconds(4);
    ContinuousClock::Duration errorNoticeLifetime = std::chrono::seconds(8);
};

// The network of a store: its connection pool, made on the first request, and the kept answers
// for conditional requests. Nothing is opened before something is fetched.
class StoreNetwork {
public:
    explicit StoreNetwork(const StoreOptions &options);
    ~StoreNetwork();
    StoreNetwork(const StoreNetwork &) = delete;
    StoreNetwork &operator=(const StoreNetwork &) = delete;

    NetworkPool *pool();
    // Feeds and lookups, with the store's bounds and the kept answers.
    Fetcher fetcher();
    // Without the kept answers (icons, mirrors keep their own).
    std::chrono::milliseconds fetchTimeout() const { return m_options.fetchTimeout; }
    std::chrono::milliseconds fetchDeadline() const { return m_options.fetchDeadline; }
    // What a job downloads with: the pool, the limits and the resumes.
    InstallJob::Options jobOptions();

private:
    const StoreOptions m_options;
    std::unique_ptr<NetworkPool> m_pool;
    std::shared_ptr<ResponseCache> m_responses;
};
