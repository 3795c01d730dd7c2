/*
 * Runs a ToolboxStore against a local fixture server and a clock that moves only when a test
 * advances it, so hours of schedule pass in milliseconds. The number of requests for the feed
 * stands for the number of refreshes. start() and advance() both return only once two waits are
 * parked on the clock, and a test must not move time before that. The tests of process watching,
 * BootClock and the bounded wait run in real time instead, and the spread test calls
 * Schedule::nextWait() directly with seeded random numbers.
 */
#include "platform/ProcessWatcher.h"
#include "platform/SleepWatcher.h"
#include "store/Schedule.h"
#include "store/ToolboxStore.h"
#include "support/BundleFactory.h"
#include "support/FakeClock.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// The id "viewer" ties the tests together: bundles named Viewer are found under it, and the icon
// path is built from it.
const QByteArray feed =
    R"({"apps":{"viewer":{"name":"Viewer","version":"1.0","file":"Viewer.zip","sha256":"aa"}}})";
// The server's root is set as sourceURL, so the store has to append this path itself for a hit to
// be counted.
const QString feedPath = u"/data/releases.json"_s;
} // namespace

class SchedulerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FixtureServer> server;
    // Declared before the store, which holds a raw pointer to it: members are destroyed in reverse
    // order, so the clock outlives its user.
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<ToolboxStore> store;

    // Without spread, each wait is the whole interval.
    void start(bool checkOnLaunch, qint64 hours, double spread = 0) {
        // The settings are written before the store exists, so its first look at them already
        // finds the values of the test.
        Settings settings;
        settings.setValue(u"sourceURL"_s, server->url(u"/"_s).toString());
        settings.setValue(u"checkOnLaunch"_s, checkOnLaunch);
        settings.setValue(u"autoCheckHours"_s, hours);
        store = std::make_unique<ToolboxStore>(
            ToolboxStore::Options{.clock = clock.get(), .scheduleSpread = spread, .useSystemBus = false});
        store->start();
        // Let the scheduler take its first step (and finish a refresh on launch).
        QTRY_COMPARE(clock->sleepers(), 2);
    }

    // Advances the clock and waits until every refresh it caused has finished.
    void advance(ContinuousClock::Duration by) {
        // Wakes the waits that have come due. A single jump past several deadlines still gives one
        // refresh, as sleepPastDeadlineGivesOneRefresh() checks.
        clock->advance(by);
        // The woken tasks need a few turns of the event loop to begin their refresh. Without this
        // pause, isRefreshing() could still be false from before and the next check would pass too
        // early.
        QTest::qWait(20);
        QTRY_VERIFY(!store->isRefreshing());
        // Both waits must be parked again, or the next advance could run before a wait has begun
        // and that wait would count from a later time.
        QTRY_COMPARE(clock->sleepers(), 2);
    }

    int refreshes() const { return server->hits(feedPath); }

private Q_SLOTS:
    void init() {
        // The fresh server and clock start their counts and time anew, so no test inherits hits or
        // waits from the one before.
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        server->route(feedPath, feed);
        clock = std::make_unique<FakeClock>();
    }
    void cleanup() {
        // The store goes first because it still points to the clock.
        store.reset();
        clock.reset();
    }

    void refreshOnLaunch() {
        start(true, 6);
        QCOMPARE(refreshes(), 1);
        QCOMPARE(store->tools().size(), 1);
    }

    void firstAutomaticRefreshAfterInterval() {
        start(false, 6);
        QCOMPARE(refreshes(), 0);
        // One minute short of the interval nothing may happen; the next minute completes 360
        // minutes and the refresh is due exactly then.
        advance(5h + 59min);
        QCOMPARE(refreshes(), 0);
        advance(1min);
        QCOMPARE(refreshes(), 1);
        advance(6h);
        QCOMPARE(refreshes(), 2);
    }

    // Icons change rarely: the tray asks for them after its first refresh and then once a day.
    void iconsAreAskedForAtStartThenDaily() {
        // Source address, fixed folder, tool id and ".png". The test sets up no answer for it,
        // since only the requests are counted.
        const QString icon = u"/assets/img/viewer.png"_s;
        start(true, 6);
        QTRY_COMPARE(server->hits(icon), 1);
        advance(6h);
        advance(6h);
        advance(6h);
        // One refresh at launch and three after 6, 12 and 18 hours, yet still a single icon
        // request.
        QCOMPARE(refreshes(), 4);
        QCOMPARE(server->hits(icon), 1);
        advance(6h);
        // 24 hours after the first request the icon is due again. It is polled because the request
        // may arrive after advance() has returned.
        QTRY_COMPARE(server->hits(icon), 2);
    }

    void zeroHoursNeverRefreshes() {
        start(false, 0);
        // Hourly steps matter: with checks switched off the schedule still wakes once an hour, so
        // each step gives it a chance to refresh wrongly.
        for (int hour = 0; hour < 5; ++hour)
            advance(1h);
        QCOMPARE(refreshes(), 0);
    }

    void spreadStaysWithinItsBounds_data() {
        QTest::addColumn<qint64>("hours");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<qint64>("intervalHours");
        QTest::newRow("default") << qint64(6) << quint32(1) << qint64(6);
        QTest::newRow("one hour") << qint64(1) << quint32(2) << qint64(1);
        // Zero and negative hours must still give a real wait; an empty one would make the
        // schedule spin.
        QTest::newRow("off waits an hour") << qint64(0) << quint32(3) << qint64(1);
        QTest::newRow("negative") << qint64(-5) << quint32(4) << qint64(1);
        QTest::newRow("a year") << qint64(8760) << quint32(5) << qint64(8760);
        // The largest number of hours would overflow once converted to a finer unit, so the wait
        // is capped at 365 * 24 = 8760 hours.
        QTest::newRow("huge is a year") << std::numeric_limits<qint64>::max() << quint32(6) << qint64(8760);
    }
    void spreadStaysWithinItsBounds() {
        QFETCH(qint64, hours);
        QFETCH(quint32, seed);
        QFETCH(qint64, intervalHours);
        // A fixed seed makes the draws the same on every run, so a failure can be repeated.
        QRandomGenerator random(seed);
        const ContinuousClock::Duration interval = std::chrono::hours(intervalHours);
        // Both start at the opposite end of the range, so the draws pull them apart.
        auto shortest = interval, longest = ContinuousClock::Duration::zero();
        for (int draw = 0; draw < 10000; ++draw) {
            auto wait = Schedule::nextWait(hours, std::chrono::hours(1), Schedule::defaultSpread, random);
            // The spread only shortens a wait. For 6 hours, each draw must lie between 5 h 24 min
            // and 6 h.
            QVERIFY(wait >= interval * 9 / 10);
            QVERIFY(wait <= interval);
            shortest = std::min(shortest, wait);
            longest = std::max(longest, wait);
        }
        // The draws cover the whole range rather than sticking to one end.
        QVERIFY(shortest < interval * 91 / 100);
        QVERIFY(longest > interval * 99 / 100);
    }

    void hugeIntervalWaitsAYear() {
        // Half the maximum is still far beyond the cap, so the refresh comes after 8760 hours,
        // here reached as 8759 + 1.
        start(false, std::numeric_limits<qint64>::max() / 2);
        advance(std::chrono::hours(8759));
        QCOMPARE(refreshes(), 0);
        advance(1h);
        QCOMPARE(refreshes(), 1);
    }

    void spreadRefreshComesWithinTheLastTenthOfTheInterval() {
        start(false, 10, Schedule::defaultSpread);
        // The wait drawn lies between 9 and 10 hours. At 8 h 59 min no draw can be due, and at 10
        // h each one is, so the test needs no seed.
        advance(9h - 1min);
        QCOMPARE(refreshes(), 0);
        advance(1h + 1min);
        QCOMPARE(refreshes(), 1);
    }

    void changedIntervalAppliesAfterRunningWait() {
        start(false, 24);
        // The 24-hour wait is already running and keeps its length; the new value is read when the
        // next wait begins.
        Settings().setValue(u"autoCheckHours"_s, 1);
        advance(1h);
        QCOMPARE(refreshes(), 0);
        advance(23h);
        QCOMPARE(refreshes(), 1);
        advance(1h);
        QCOMPARE(refreshes(), 2);
    }

    void sleepPastDeadlineGivesOneRefresh() {
        start(false, 6);
        advance(10h); // the machine slept through the deadline
        QCOMPARE(refreshes(), 1);
        // Now at 15 hours. A schedule counted from the start would have fired at 12; this one
        // counts from the refresh at 10 and is next due at 16.
        advance(5h);
        QCOMPARE(refreshes(), 1);
        advance(1h); // six hours after the refresh that followed the wake
        QCOMPARE(refreshes(), 2);
    }

    void watcherPeriodNoticesRemovedBundle() {
        // Made before start(), so the first scan finds it once the launch refresh has supplied the
        // catalogue.
        QString bundle = makeBundle(testEnvironment().systemApplications(), u"Viewer"_s);
        start(true, 6);
        QVERIFY(store->installed().contains(u"viewer"_s));
        QSignalSpy changed(store.get(), &ToolboxStore::installedChanged);
        // Remove it behind the folder watcher's back: only the periodic scan can see it.
        store->installedApps().findChild<QFileSystemWatcher *>()->blockSignals(true);
        QVERIFY(QDir(bundle).removeRecursively());
        // The scan comes every 60 seconds, so after 59 the removed bundle is still listed.
        advance(59s);
        QVERIFY(store->installed().contains(u"viewer"_s));
        advance(1s);
        QVERIFY(!store->installed().contains(u"viewer"_s));
        QCOMPARE(changed.count(), 1);
    }

    void wakeAndFolderChangesRescanAtOnce() {
        start(true, 6);
        QVERIFY(store->installed().isEmpty());
        // ~/Applications does not exist yet; it is watched from the next watcher turn on.
        makeBundle(testEnvironment().userApplications(), u"Other"_s);
        // "Other" is not in the feed and serves only to create the folder; this turn of the
        // watcher begins to watch it.
        advance(60s);
        makeBundle(testEnvironment().userApplications(), u"Viewer"_s);
        // The clock stands still here, so only the folder watcher can report the new bundle.
        QTRY_VERIFY(store->installed().contains(u"viewer"_s));

        store->installedApps().findChild<QFileSystemWatcher *>()->blockSignals(true);
        QVERIFY(QDir(testEnvironment().userApplications() + u"/Viewer.app"_s).removeRecursively());
        // Checked without polling on the next line: the rescan has to finish within the signal
        // itself.
        Q_EMIT store->installedApps().findChild<SleepWatcher *>()->woke();
        QVERIFY(store->installed().isEmpty());
    }

    void bundleProcessesAreSeen() {
        QString bundle = makeBundle(testEnvironment().root(), u"Runner"_s, {.executable = u"runner"_s});
        ProcessWatcher watcher(20ms);
        QSignalSpy launched(&watcher, &ProcessWatcher::launched);
        QSignalSpy quit(&watcher, &ProcessWatcher::quit);
        QProcess process;
        process.start(bundle + u"/Contents/MacOS/runner"_s, {u"30"_s});
        QVERIFY(process.waitForStarted());
        // Other suites start bundle programs meanwhile: each report is at least ours.
        QTRY_VERIFY(launched.count() >= 1);
        // Read while the process runs, since QProcess gives 0 once it has ended.
        const qint64 pid = process.processId();
        auto ours = [&] {
            auto running = RunningApps::bundleProcesses();
            return std::find_if(running.begin(), running.end(), [&](const BundleProcess &p) {
                       return p.pid == pid && p.bundlePath == bundle;
                   }) != running.end();
        };
        QVERIFY(ours());
        // Programs of other suites may already have quit, so only growth from here on counts.
        const qint64 quitBefore = quit.count();
        process.kill();
        // Collects the ended child, which would otherwise keep its entry in /proc.
        process.waitForFinished();
        QTRY_VERIFY(quit.count() > quitBefore);
        QVERIFY(!ours());
    }

    // The /proc poll runs often only while someone watches closely; nested watchers count.
    void processPollFollowsCloseWatchers() {
        // start() is not used because the poll intervals must be set. sourceURL stays unset, so
        // the launch check is off to keep requests from going to the default source.
        Settings().setValue(u"checkOnLaunch"_s, false);
        store = std::make_unique<ToolboxStore>(ToolboxStore::Options{.clock = clock.get(),
                                                                     .processPollInterval = 20ms,
                                                                     .idleProcessPollInterval = 1h,
                                                                     .useSystemBus = false});
        store->start();
        auto *watcher = store->installedApps().findChild<ProcessWatcher *>();
        QVERIFY(watcher);
        QCOMPARE(watcher->interval(), 1h);
        store->watchProcessesClosely(true);
        store->watchProcessesClosely(true);
        QCOMPARE(watcher->interval(), 20ms);
        // Two requests were made, so the first release leaves one and the short interval stays;
        // the second brings back the hour.
        store->watchProcessesClosely(false);
        QCOMPARE(watcher->interval(), 20ms);
        store->watchProcessesClosely(false);
        QCOMPARE(watcher->interval(), 1h);

        // While watched closely, an app that starts is seen at once.
        store->watchProcessesClosely(true);
        QString bundle = makeBundle(testEnvironment().root(), u"Runner"_s, {.executable = u"runner"_s});
        QSignalSpy launched(watcher, &ProcessWatcher::launched);
        QProcess process;
        process.start(bundle + u"/Contents/MacOS/runner"_s, {u"30"_s});
        QVERIFY(process.waitForStarted());
        // At the idle interval of one hour the launch could not be reported within these two
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(launched.count(), 1, 2000);
        process.kill();
        process.waitForFinished();
    }

    void bootClockWaits() {
        BootClock boot;
        auto before = boot.now();
        waitForTask(boot.sleep(30ms));
        // Only the lower bound is checked, as a busy machine may wake the task late.
        QVERIFY(boot.now() - before >= 30ms);
    }

    // The bounded wait of the tests: a task that never ends fails the test at its bound, one
    // that throws passes the exception on, and one that ends gives its value.
    void boundedWaitOfTheTests() {
        // Suspends its coroutine and drops the handle, so nothing can ever resume it.
        struct Never {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            void await_resume() const noexcept {}
        };
        auto never = []() -> QCoro::Task<int> {
            co_await Never{};
            co_return 1;
        };
        QElapsedTimer clock;
        clock.start();
        // waitForTask() records a failure before it throws. Expecting that failure keeps this test
        // passing, and Continue lets it reach the checks below.
        QEXPECT_FAIL("", "the task never ends", Continue);
        bool timedOut = false;
        try {
            waitForTask(never(), 200ms);
        } catch (const TaskTimedOut &) {
            timedOut = true;
        }
        QVERIFY(timedOut);
        QVERIFY(clock.elapsed() >= 200);
        // Far below the default bound of 30 seconds, which shows that the 200 ms passed in were
        // used.
        QVERIFY2(clock.elapsed() < 2000, QByteArray::number(clock.elapsed()));

        // The clock is a parameter and not a capture, because captures live in the lambda object
        // and not in the coroutine's frame. The sleep makes the exception arrive while the event
        // loop is already waiting.
        auto throwing = [](BootClock &boot) -> QCoro::Task<> {
            co_await boot.sleep(10ms);
            throw std::runtime_error("kaputt");
        };
        BootClock boot;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitForTask(throwing(boot), 2s));
        auto later = [](BootClock &boot) -> QCoro::Task<int> {
            co_await boot.sleep(10ms);
            co_return 7;
        };
        QCOMPARE(waitForTask(later(boot), 2s), 7);
    }
};

TOOLBOX_TEST_MAIN(SchedulerTest)
#include "tst_scheduler.moc"
