/*
 * Runs the self-updater end to end against a local HTTP server, a hand-driven clock and freshly
 * signed bundles in the test folder. A test usually publishes a signed ZIP, serves a feed that
 * announces its digest, starts the updater over an installed bundle of build 100 and then checks
 * the session's stage, the bundle on disk and the requests the server saw. The routes have to be
 * set before the check that reads them, and the updater has to go before the clock it points to.
 * The last tests leave the network out and hand feed text straight to the parser.
 */
#include "SigningIdentity.h"
#include "ZipWriter.h"
#include "catalog/AppcastInfo.h"
#include "install/KeptArchives.h"
#include "install/WorkFolders.h"
#include "platform/CodeSigning.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "selfupdate/AppUpdater.h"
#include "selfupdate/SelfUpdateItem.h"
#include "store/Settings.h"
#include "support/BundleFactory.h"
#include "support/FakeClock.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"
#include "support/TestSigners.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Stage = SelfUpdater::Stage;

namespace {
const QString team = u"Q7LN4R2T9K"_s;
// Three things have to agree on this ID: the installed bundle, the published one and the lookup of
// the kept archive. The "other app" row breaks the agreement on purpose.
const QString toolboxId = u"de.quenlor.toolbox"_s;

// One entry of the served feed. Tests fill it by position, so the order of the fields is part of
// its use. Tests that only look for an update give just build and version and rely on the defaults
// for the rest.
struct FeedItem {
    QString build;
    QString version;
    QString archive = u"/Toolbox.zip"_s;
    QString sha256 = QString(64, u'0'); // items without a digest are never offered
    qint64 length = 0;                  // the enclosure's length; none when 0
};

// Digest and length are left out as whole attributes when empty or 0, so a test can tell a missing
// value from a bad one. Texts go in unescaped, so callers must not pass quotes, ampersands or
// angle brackets.
QByteArray feed(const QList<FeedItem> &items) {
    QByteArray xml = R"(<?xml version="1.0"?><rss xmlns:qtb="urn:quenlor"><channel>)";
    for (const FeedItem &item : items) {
        xml += "<item><title>Version " + item.version.toUtf8() +
               "</title>"
               "<description><![CDATA[<p>Neu in " +
               item.version.toUtf8() +
               "</p>]]></description>"
               "<enclosure url=\"" +
               item.archive.toUtf8() + "\" qtb:version=\"" + item.build.toUtf8() +
               "\" qtb:shortVersionString=\"" + item.version.toUtf8() + "\"" +
               (item.sha256.isEmpty() ? QByteArray() : " qtb:sha256=\"" + item.sha256.toUtf8() + "\"") +
               (item.length > 0 ? " length=\"" + QByteArray::number(item.length) + "\"" : QByteArray()) +
               "/></item>";
    }
    return xml + "</channel></rss>";
}
} // namespace

// The updater keeps a raw pointer to the clock and a relaunch callback into this object. It is
// therefore declared after server and clock, which makes it the first of the three to be
// destroyed, and cleanup() keeps the same order between tests.
class SelfUpdateTest : public QObject {
    Q_OBJECT

    TestSigners signers;
    // The authority's certificate is the updater's only given trust anchor. Builds signed by maker
    // are accepted, while the one signed by stranger must fail the signature check.
    SigningIdentity::Files authority, maker, stranger;
    std::unique_ptr<FixtureServer> server;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<AppUpdater> updater;
    int broughtToFront = 0;
    QStringList relaunched;
    // The ZIP of the latest publish(). A second publish() overwrites it, so a test that needs the
    // first size has to save it in between.
    QByteArray lastArchive;

    // Must name the same folder and bundle that startUpdater() passes to makeBundle(), because
    // installedBuild() and the relaunch check look here.
    QString runningBundle() const { return testEnvironment().root() + u"/Programs/Quenlor Toolbox.app"_s; }

    // The toolbox as if it ran from its bundle (or from a build folder).
    void startUpdater(bool fromBundle = true, const QString &runningBuild = u"100"_s) {
        // This runs at every start, also after an update, so a test that restarts the toolbox
        // passes the build it should now be running, as with 120 before the step to 130.
        QString bundle = makeBundle(testEnvironment().root() + u"/Programs"_s, u"Quenlor Toolbox"_s,
                                    {.version = u"1.0"_s,
                                     .build = runningBuild,
                                     .bundleID = toolboxId,
                                     .executable = u"quenlor-toolbox"_s});
        // The build folder's path is only a string and no file is made there. The updater has to
        // tell from the path alone that it doesn't run from a bundle.
        QString executable = fromBundle ? bundle + u"/Contents/MacOS/quenlor-toolbox"_s
                                        : testEnvironment().root() + u"/build/quenlor-toolbox"_s;
        // The fixture server speaks plain HTTP, so without allowPlainArchives none of its items
        // would be offered. The relaunch callback only notes the path, so no process starts, and
        // the first check waits for one minute of the test's clock, not of real time.
        SelfUpdater::Options framework{
            .feedURL = server->url(u"/appcast/quenlortoolbox.xml"_s),
            .runningBuild = runningBuild,
            .runningVersion = u"1.0"_s,
            .teamId = team,
            .trustAnchors = authority.certificate,
            .clock = clock.get(),
            .firstCheckDelay = 1min,
            .timeout = 1500ms,
            .allowPlainArchives = true,
            .relaunch = [this](const QString &path) { relaunched << path; },
            .downloadPage = QUrl(u"https://download.quenlor.de/"_s),
        };
        // The assignment builds the new updater before it destroys an old one. Tests that start
        // twice reset the pointer first, so that two updaters never share the settings and the
        // clock.
        updater = std::make_unique<AppUpdater>(
            AppUpdater::Options{.framework = framework, .executablePath = executable, .bringToFront = [this] {
                                    ++broughtToFront;
                                }});
    }

    // Valid only after startUpdater(), and only until the updater is replaced. It is looked up
    // anew at each call so that no test holds on to the object of an earlier start.
    SelfUpdater *framework() const { return updater->controller()->updater(); }

    // A signed toolbox bundle of the given build in a ZIP, served with byte ranges; returns its
    // digest. With `resources`, it carries 20 resource files of 50 kB of random bytes, the same
    // in every build except the one numbered `changed`.
    QString publish(const SigningIdentity::Files &identity, const QString &build,
                    const QString &bundleID = toolboxId, bool resources = false, int changed = -1) {
        // The folder is named after the build and emptied first, so files of an earlier data row
        // can't slip into the ZIP.
        QString folder = testEnvironment().root() + u"/release-"_s + build;
        QDir(folder).removeRecursively();
        QString bundle = makeBundle(
            folder, u"Quenlor Toolbox"_s,
            {.version = u"2.0"_s, .build = build, .bundleID = bundleID, .executable = u"quenlor-toolbox"_s});
        for (int i = 0; resources && i < 20; ++i) {
            QByteArray data(50000, Qt::Uninitialized);
            // The seed decides which files differ between builds. With build 130 and changed 7,
            // file 7 gets seed 7 + 130 * 1000 = 130007, while file 8 keeps seed 8 and so the same
            // bytes as in build 120. The default of -1 matches no file.
            QRandomGenerator random(quint32(i + (i == changed ? build.toInt() * 1000 : 0)));
            // The range is counted in 32-bit numbers: 50000 / 4 = 12500. The size has to stay a
            // multiple of 4, or the last bytes would remain uninitialized and differ from build to
            // build.
            random.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
            writeFile(bundle + u"/Contents/Resources/part%1.bin"_s.arg(i), data);
        }
        // Signing comes after the last resource is written, since the signature covers the
        // bundle's files, and before zipping, so that the archive carries it.
        CodeSigning::sign(bundle, identity.certificate, identity.key);
        QByteArray bytes = zippedBytes(folder);
        // Every build is served at the same path and replaces the one before. The ETag follows the
        // build, so a client can notice that the content behind the address has changed.
        server->route(u"/Toolbox.zip"_s,
                      FixtureServer::Reply{
                          .body = bytes, .headers = {{"ETag", '"' + build.toUtf8() + '"'}}, .ranges = true});
        lastArchive = bytes;
        return Sha256::hex(Sha256::ofData(bytes));
    }

    // Finds the feed's update and installs it.
    void update() {
        // The feed must be served and the updater started before this. Readiness comes a little
        // after the start, hence the wait.
        QTRY_VERIFY(updater->canCheckForUpdates());
        updater->checkForUpdates();
        waitForStage(Stage::found);
        waitForTask(framework()->installUpdate());
        // The error text is compared before the stage, so a failed install shows its reason in the
        // test log and not just a wrong stage.
        QCOMPARE(framework()->session().errorText, QString());
        QCOMPARE(framework()->session().stage, Stage::closed);
    }

    // The path has to match the feedURL in startUpdater(). A later call replaces the feed, which
    // is how tests let a new version appear or an old one vanish.
    void serveFeed(const QList<FeedItem> &items) {
        server->route(u"/appcast/quenlortoolbox.xml"_s, feed(items));
    }

    // A failed comparison returns from this helper only. The test is marked as failed, but its
    // next lines still run.
    void waitForStage(Stage stage) { QTRY_COMPARE_WITH_TIMEOUT(framework()->session().stage, stage, 10000); }

    // Reads the bundle on disk, not the updater's own state, so it shows what was really
    // installed. An unreadable property list gives an empty string, which matches no build.
    QString installedBuild() const {
        auto info = PropertyList::readTextDictionary(runningBundle() + u"/Contents/Info.plist"_s);
        return info ? info->value(u"CFBundleVersion"_s) : QString();
    }

private Q_SLOTS:
    // The signing identities are made once and shared by all tests; only the environment, the
    // server and the clock are new for each test.
    void initTestCase() {
        signers = TestSigners::make(u"self"_s);
        authority = signers.authority;
        maker = signers.maker;
        stranger = signers.stranger;
    }
    void cleanupTestCase() { signers.remove(); }

    // No updater is started here, because tests first set their routes and settings. The new
    // server also starts with empty request and byte counts, which many checks compare with exact
    // numbers.
    void init() {
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        clock = std::make_unique<FakeClock>();
        broughtToFront = 0;
        relaunched.clear();
    }
    void cleanup() {
        // The updater holds the clock's bare address, so it must be gone before the clock is.
        updater.reset();
        clock.reset();
    }

    void startsOnlyInsideABundle_data() {
        // None of these paths is created, so the answer has to come from their form: a folder
        // ending in .app with Contents/MacOS below it. The last row has the inner folders but
        // lacks the ending.
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("inBundle");
        QTest::newRow("bundle") << u"/opt/Quenlor Toolbox.app/Contents/MacOS/quenlor-toolbox"_s << true;
        QTest::newRow("build folder") << u"/home/a/build/src/quenlor-toolbox"_s << false;
        QTest::newRow("package") << u"/usr/bin/quenlor-toolbox"_s << false;
        QTest::newRow("no .app") << u"/opt/Toolbox/Contents/MacOS/quenlor-toolbox"_s << false;
    }
    void startsOnlyInsideABundle() {
        QFETCH(QString, executable);
        QFETCH(bool, inBundle);
        QCOMPARE(!AppUpdater::bundleOf(executable).isEmpty(), inBundle);
    }

    void outsideABundleNoCheckStartsAndTheWindowOffersTheDownloadPage() {
        startUpdater(false);
        QVERIFY(updater->controller());
        QVERIFY(!framework()->isStarted());
        QVERIFY(!updater->canCheckForUpdates());
        QUrl opened;
        // The options are read-only from outside and startUpdater() sets no openUrl, so the hook
        // is put in afterwards. It catches the address that would otherwise go to the desktop.
        const_cast<SelfUpdater::Options &>(framework()->options()).openUrl = [&](const QUrl &url) {
            opened = url;
        };
        updater->checkForUpdates();
        // Compared without waiting: the stage is set within checkForUpdates() itself, since there
        // is nothing to ask the server. The empty request list at the end confirms it.
        QCOMPARE(framework()->session().stage, Stage::notUpdatable);
        framework()->openDownloadPage();
        QCOMPARE(opened, QUrl(u"https://download.quenlor.de/"_s));
        QCOMPARE(server->requests(), QStringList());
    }

    void userCheckFindsThenLosesAnUpdate() {
        // The newest build stands in the middle, so taking the first or last item would fail.
        // Builds must also be compared as numbers, because as text "99" would come after "120".
        serveFeed({{u"99"_s, u"0.9"_s}, {u"120"_s, u"2.0"_s}, {u"110"_s, u"1.5"_s}});
        startUpdater();
        QTRY_VERIFY(updater->canCheckForUpdates());
        // Created only once checking is possible, so it counts exactly two changes: off while the
        // check runs and on again after it.
        QSignalSpy canCheck(updater.get(), &AppUpdater::canCheckForUpdatesChanged);
        updater->checkForUpdates();
        QCOMPARE(broughtToFront, 1);
        QCOMPARE(framework()->session().stage, Stage::checking);
        QTRY_VERIFY(!updater->canCheckForUpdates());
        waitForStage(Stage::found);
        QCOMPARE(framework()->session().item->build, u"120"_s);
        QCOMPARE(framework()->session().item->notes, u"Neu in 2.0"_s);
        QTRY_COMPARE(updater->availableVersion(), std::optional(u"2.0"_s));
        QTRY_VERIFY(updater->canCheckForUpdates());
        QCOMPARE(canCheck.count(), 2);
        QCOMPARE(broughtToFront, 2); // the window comes to the front to show the update

        // The feed now offers just the running build 100, which isn't newer. The earlier find must
        // be dropped rather than kept from the last check.
        serveFeed({{u"100"_s, u"1.0"_s}});
        framework()->remindLater();
        updater->checkForUpdates();
        waitForStage(Stage::upToDate);
        QTRY_COMPARE(updater->availableVersion(), std::nullopt);
    }

    void aFailedCheckSaysWhyAndKeepsTheFoundVersion() {
        serveFeed({{u"120"_s, u"2.0"_s}});
        startUpdater();
        QTRY_VERIFY(updater->canCheckForUpdates());
        updater->checkForUpdates();
        waitForStage(Stage::found);
        QTRY_VERIFY(updater->availableVersion());

        server->route(u"/appcast/quenlortoolbox.xml"_s, "kaputt", 500);
        updater->checkForUpdates();
        waitForStage(Stage::failed);
        QCOMPARE(framework()->session().errorText, u"Server antwortet mit HTTP 500."_s);
        // The version should stay as it is, and a waiting comparison would pass at once. The short
        // pause gives a late change the time to arrive before the value is read.
        QTest::qWait(20);
        QCOMPARE(updater->availableVersion(), std::optional(u"2.0"_s));
        QVERIFY(updater->canCheckForUpdates());
    }

    void theAutomaticSwitchIsStoredInTheSettings() {
        startUpdater();
        QVERIFY(framework()->automaticallyChecksForUpdates());
        QSignalSpy changed(framework(), &SelfUpdater::automaticallyChecksForUpdatesChanged);
        framework()->setAutomaticallyChecksForUpdates(false);
        // Setting the same value again must not signal a second time, hence the count of 1 below.
        framework()->setAutomaticallyChecksForUpdates(false);
        QCOMPARE(changed.count(), 1);
        // A new updater has to read the switch from the settings file, as the old one's memory is
        // gone.
        updater.reset();
        startUpdater();
        QVERIFY(!framework()->automaticallyChecksForUpdates());
        QVERIFY(
            QSettings(Settings::filePath(), QSettings::IniFormat).contains(u"SelfUpdate/automaticChecks"_s));
    }

    void scheduledChecksRunDailyAndRemindGently() {
        serveFeed({{u"120"_s, u"2.0"_s}});
        startUpdater();
        QSignalSpy shown(framework(), &SelfUpdater::showWindowRequested);
        const QString path = u"/appcast/quenlortoolbox.xml"_s;
        QCOMPARE(server->hits(path), 0);
        clock->advance(1min);
        QTRY_COMPARE(server->hits(path), 1);
        QTRY_COMPARE(updater->availableVersion(), std::optional(u"2.0"_s));
        QCOMPARE(shown.count(), 0); // a gentle reminder: banner and count, no window
        QCOMPARE(framework()->session().stage, Stage::closed);

        // The next sleep must be registered with the clock before time moves on, otherwise the 23
        // hours would not count towards it.
        QTRY_COMPARE(clock->sleepers(), 1);
        // Checks are a day apart: after 23 hours none is due, and one more hour makes 24 and
        // brings the second request. The real pause between gives a request sent too early the
        // time to reach the server.
        clock->advance(23h);
        QTest::qWait(50);
        QCOMPARE(server->hits(path), 1);
        clock->advance(1h);
        QTRY_COMPARE(server->hits(path), 2);

        // Switched off, the day passes without a check.
        framework()->setAutomaticallyChecksForUpdates(false);
        QTRY_COMPARE(clock->sleepers(), 1);
        clock->advance(24h);
        QTest::qWait(50);
        QCOMPARE(server->hits(path), 2);
    }

    void aSkippedVersionIsOfferedOnlyWhenTheUserAsks() {
        serveFeed({{u"120"_s, u"2.0"_s}});
        startUpdater();
        QTRY_VERIFY(updater->canCheckForUpdates());
        updater->checkForUpdates();
        waitForStage(Stage::found);
        framework()->skipThisVersion();
        QCOMPARE(framework()->skippedBuild(), u"120"_s);
        QCOMPARE(framework()->session().stage, Stage::closed);
        // Skipped, it is no longer offered: the panel's banner and the tray's count go at once.
        QTRY_COMPARE(updater->availableVersion(), std::nullopt);

        // The background check reads a feed that still lists build 120, but the skip outlasts it
        // and nothing is offered. The user's own check below finds the same build again.
        waitForTask(framework()->checkInBackground());
        QTRY_COMPARE(updater->availableVersion(), std::nullopt);

        updater->checkForUpdates();
        waitForStage(Stage::found);
        QTRY_COMPARE(updater->availableVersion(), std::optional(u"2.0"_s));
    }

    void installsASignedBuildOverTheRunningBundle() {
        QString digest = publish(maker, u"120"_s);
        serveFeed({{u"120"_s, u"2.0"_s, u"/Toolbox.zip"_s, digest}});
        startUpdater();
        QTRY_VERIFY(updater->canCheckForUpdates());
        updater->checkForUpdates();
        waitForStage(Stage::found);
        // Set up after the update was found, so it counts only the changes made by installing.
        // Progress may add more, so the check asks for at least three.
        QSignalSpy session(framework(), &SelfUpdater::sessionChanged);
        waitForTask(framework()->installUpdate());
        QCOMPARE(framework()->session().stage, Stage::closed);
        QCOMPARE(installedBuild(), u"120"_s);
        QCOMPARE(relaunched, QStringList{runningBundle()});
        // Checks the signature of the bundle now in place, not of the archive, so damage done
        // while unpacking or replacing would show up here.
        QVERIFY(CodeSigning::checkValidity(*CodeSigning::openStaticCode(runningBundle()), 1 | 8 | 16,
                                           std::nullopt, authority.certificate) == 0);
        QVERIFY(session.count() >= 3); // downloading, installing, closed
        QCOMPARE(QDir(WorkFolders::base()).entryList({u"QuenlorToolbox-*"_s}, QDir::Dirs), QStringList());
    }

    // After a self-update its archive stays (0600, in the private archives folder) and the next
    // self-update takes the unchanged files from it: only what changed comes over the network.
    // With the switch off nothing stays; a kept archive that no longer has its digest is removed
    // and the whole archive downloaded.
    void theNextUpdateFetchesOnlyWhatChanged_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("delta") << u"delta"_s;
        QTest::newRow("switched off") << u"off"_s;
        QTest::newRow("kept archive damaged") << u"damaged"_s;
    }
    void theNextUpdateFetchesOnlyWhatChanged() {
        QFETCH(QString, kind);
        const QString path = u"/Toolbox.zip"_s;
        if (kind == u"off"_s)
            Settings().setValue(SettingKeys::deltaUpdates, false);
        // The first self-update has no archive of the running build to start from.
        QString first = publish(maker, u"120"_s, toolboxId, true);
        // Kept because the second publish() overwrites lastArchive, while the server's byte count
        // for this path runs on over both downloads.
        qint64 firstSize = lastArchive.size();
        serveFeed({{u"120"_s, u"2.0"_s, path, first}});
        startUpdater();
        update();
        QCOMPARE(installedBuild(), u"120"_s);
        QCOMPARE(server->bytesSent(path), firstSize);
        std::optional<KeptArchives::Kept> kept = KeptArchives::find(toolboxId);
        if (kind == u"off"_s) {
            QVERIFY(!kept);
            QCOMPARE(KeptArchives::diskUsage(), 0);
        } else {
            QVERIFY(kept);
            QCOMPARE(kept->sha256, first);
            // For a file of the current user, Qt reports the user flags along with the owner
            // flags, so 0600 reads as all four.
            QCOMPARE(QFile::permissions(kept->path),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        }
        if (kind == u"damaged"_s) {
            QFile file(kept->path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Six bytes in the middle are overwritten and the size stays the same, so only the
            // digest can show that the archive has changed.
            file.seek(firstSize / 2);
            file.write("kaputt");
        }

        // The relaunched build 120 finds build 130, in which one resource file changed.
        updater.reset();
        QString second = publish(maker, u"130"_s, toolboxId, true, 7);
        qint64 secondSize = lastArchive.size();
        serveFeed({{u"130"_s, u"2.0"_s, path, second}});
        // The build has to be that of the kept archive, which then serves as the base for the step
        // to 130.
        startUpdater(true, u"120"_s);
        update();
        QCOMPARE(installedBuild(), u"130"_s);
        qint64 sent = server->bytesSent(path) - firstSize;
        if (kind == u"delta"_s) {
            // The changed file (50 kB), the signature's files, the local headers and the end of the
            // archive with its directory: a small part of its 1 MB.
            QVERIFY2(sent < secondSize / 5, qPrintable(u"%1 of %2"_s.arg(sent).arg(secondSize)));
            // The range "bytes=-65536" asks for the last 65536 bytes, where a ZIP keeps its
            // directory. It shows that the updater read the list of files before choosing what to
            // fetch.
            const auto requests = server->received();
            QVERIFY(std::any_of(requests.begin(), requests.end(), [](const FixtureServer::Request &request) {
                return request.headers.value("range") == "bytes=-65536";
            }));
        } else {
            // Exactly one whole archive: without a usable kept archive, no bytes may be spent on a
            // partial attempt first.
            QCOMPARE(sent, secondSize);
        }
        kept = KeptArchives::find(toolboxId);
        QCOMPARE(kept.has_value(), kind != u"off"_s);
        if (kept)
            QCOMPARE(kept->sha256, second);
    }

    // The toolbox's own download goes the same way as an app's: a dropped connection is resumed
    // from what arrived.
    void aDroppedDownloadResumes() {
        QString digest = publish(maker, u"120"_s);
        qint64 size = lastArchive.size();
        // Replaces the route set by publish() with the same bytes, so the digest still holds. The
        // connection breaks once after half the archive, and the next request is served in full.
        server->route(u"/Toolbox.zip"_s, FixtureServer::Reply{.body = lastArchive,
                                                              .dropAfter = size / 2,
                                                              .drops = 1,
                                                              .headers = {{"ETag", "\"t1\""}},
                                                              .ranges = true});
        serveFeed({{u"120"_s, u"2.0"_s, u"/Toolbox.zip"_s, digest}});
        startUpdater();
        QTRY_VERIFY(updater->canCheckForUpdates());
        updater->checkForUpdates();
        waitForStage(Stage::found);
        waitForTask(framework()->installUpdate());
        QCOMPARE(framework()->session().errorText, QString());
        QCOMPARE(installedBuild(), u"120"_s);
        const auto last = server->received().constLast();
        // For an archive of 1001 bytes, the first answer ends after 500 and this request asks for
        // "bytes=500-". The remaining 501 bring the total to 1001, so no byte is sent twice.
        QCOMPARE(last.headers.value("range"), "bytes=" + QByteArray::number(size / 2) + "-");
        QCOMPARE(server->bytesSent(u"/Toolbox.zip"_s), size);
    }

    void refusesWhatIsNotTheMakersToolbox_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        // Reasons are matched as parts of the message, so several stop before a point where the
        // text goes on.
        QTest::newRow("other team") << u"stranger"_s << u"Signaturprüfung fehlgeschlagen (Code -67050"_s;
        QTest::newRow("other app") << u"other app"_s << u"Das Update enthält nicht die Quenlor Toolbox."_s;
        QTest::newRow("wrong digest") << u"digest"_s << u"Prüfsumme"_s;
        QTest::newRow("older signed build")
            << u"older"_s << u"Das Update (Build „90“) ist nicht neuer als die laufende Version"_s;
        QTest::newRow("same build") << u"same"_s << u"Das Update (Build „100“) ist nicht neuer"_s;
        QTest::newRow("other build than announced")
            << u"other build"_s << u"Das Update enthält Build „130“ statt des angekündigten Builds „120“."_s;
        QTest::newRow("Contents is a link") << u"linked contents"_s << u"kein gewöhnlicher Ordner"_s;
        // The download stops at the feed's length (with a small margin), before the digest.
        QTest::newRow("larger than its length")
            << u"length"_s << u"Download fehlgeschlagen: Der Server kündigt "_s;
    }
    void refusesWhatIsNotTheMakersToolbox() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        // Each fault breaks one thing and leaves the rest in order. With "other build", the
        // archive holds 130, which is newer than 100 and signed by the maker, so only the
        // difference from the announced 120 can stop it.
        QString build = fault == u"older"_s         ? u"90"_s
                        : fault == u"same"_s        ? u"100"_s
                        : fault == u"other build"_s ? u"130"_s
                                                    : u"120"_s;
        QString digest = publish(fault == u"stranger"_s ? stranger : maker, build,
                                 fault == u"other app"_s ? u"de.quenlor.notizwerk"_s : toolboxId);
        if (fault == u"digest"_s)
            digest = QString(64, u'0');
        if (fault == u"linked contents"_s) {
            // The signed Contents lies beside a bundle whose Contents is only a link to it.
            QString folder = testEnvironment().root() + u"/release-120"_s;
            QVERIFY(QDir().rename(folder + u"/Quenlor Toolbox.app/Contents"_s, folder + u"/Contents"_s));
            // A link's target is resolved from the folder that holds it, so "../Contents" leads
            // out of the .app to the folder moved beside it.
            QVERIFY(QFile::link(u"../Contents"_s, folder + u"/Quenlor Toolbox.app/Contents"_s));
            QFile::remove(folder + u".zip"_s);
            QByteArray linked = zippedBytes(folder);
            server->route(u"/Toolbox.zip"_s, linked);
            // The digest is taken anew from the changed archive. With the old one the download
            // would already fail there and the link would never be looked at.
            digest = Sha256::hex(Sha256::ofData(linked));
        }
        if (fault == u"length"_s) // 200 kB where the feed announces 1,000 bytes
            server->route(u"/Toolbox.zip"_s, QByteArray(200000, 'z'));
        // The feed announces build 120 whatever the archive holds. That way even the older and the
        // same build are offered, and the refusal has to come from looking into the archive.
        serveFeed({{u"120"_s, u"2.0"_s, u"/Toolbox.zip"_s, digest, fault == u"length"_s ? 1000 : 0}});
        startUpdater();
        QTRY_VERIFY(updater->canCheckForUpdates());
        updater->checkForUpdates();
        waitForStage(Stage::found);
        waitForTask(framework()->installUpdate());
        QCOMPARE(framework()->session().stage, Stage::failed);
        QVERIFY2(
            framework()->session().errorText.startsWith(u"Das Update konnte nicht installiert werden. "_s),
            qPrintable(framework()->session().errorText));
        QVERIFY2(framework()->session().errorText.contains(reason),
                 qPrintable(framework()->session().errorText));
        // A refused update leaves the old bundle in place and starts nothing, and the user can
        // check again.
        QCOMPARE(installedBuild(), u"100"_s);
        QVERIFY(relaunched.isEmpty());
        QTRY_VERIFY(updater->canCheckForUpdates());
    }

    // The toolbox replaces itself only with what it can check on the way: an https address and a
    // digest in the feed.
    void feedItemsNeedHttpsAndADigest_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("allowPlain");
        QTest::addColumn<bool>("offered");
        QString digest(64, u'a');
        QTest::newRow("https with digest")
            << u"https://download.quenlor.de/t.zip"_s << digest << false << true;
        QTest::newRow("http") << u"http://download.quenlor.de/t.zip"_s << digest << false << false;
        QTest::newRow("file") << u"file:///tmp/t.zip"_s << digest << false << false;
        // An empty digest makes feed() leave the attribute out, while the next row has the
        // attribute with a value that is too short. Both must lead to no offer.
        QTest::newRow("no digest") << u"https://download.quenlor.de/t.zip"_s << QString() << false << false;
        QTest::newRow("digest too short")
            << u"https://download.quenlor.de/t.zip"_s << u"abc"_s << false << false;
        // The same address form as in the "http" row, now let through by the flag that
        // startUpdater() sets. The digest is still given here.
        QTest::newRow("http where tests allow it") << u"http://127.0.0.1/t.zip"_s << digest << true << true;
    }
    void feedItemsNeedHttpsAndADigest() {
        QFETCH(QString, archive);
        QFETCH(QString, digest);
        QFETCH(bool, allowPlain);
        QFETCH(bool, offered);
        // The parser is called directly, so nothing is downloaded and the addresses needn't exist.
        auto items = SelfUpdateFeed::parse(feed({{u"120"_s, u"2.0"_s, archive, digest}}),
                                           QUrl(u"https://download.quenlor.de/appcast.xml"_s), allowPlain);
        QCOMPARE(items.size(), offered ? 1 : 0);
    }

    // An item in a named channel is a pre-release: passed over alike for the apps' feeds and for
    // the toolbox's own, which are read by the same reader.
    void aChannelItemIsPassedOverForAppsAndTheToolbox() {
        QString digest(64, u'a');
        QByteArray document =
            feed({{u"110"_s, u"1.1"_s, u"https://download.quenlor.de/t-1.1.zip"_s, digest},
                  {u"130"_s, u"1.3"_s, u"https://download.quenlor.de/t-1.3.zip"_s, digest}});
        document.replace("<title>Version 1.3</title>",
                         "<title>Version 1.3</title><qtb:channel>beta</qtb:channel>");
        // Makes sure the replacement took place. If feed() worded its titles differently, the
        // document would stay unchanged and the checks below would fail for a misleading reason.
        QVERIFY(document.contains("<qtb:channel>beta</qtb:channel>"));

        auto items = SelfUpdateFeed::parse(document, QUrl(u"https://download.quenlor.de/appcast.xml"_s));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().build, u"110"_s);
        // Were the channel ignored, 130 would win here. The empty fallback item makes a missing
        // result fail the comparison instead of reading an empty optional.
        QCOMPARE(SelfUpdateFeed::newest(items, u"100"_s).value_or(SelfUpdateItem{}).build, u"110"_s);
        QCOMPARE(AppcastInfo::parse(document).value_or(AppcastInfo{}).build, std::optional(u"110"_s));
    }
};

// The class with Q_OBJECT lives in this source file, so the generated moc code has to be included
// below, after the class is complete.
TOOLBOX_TEST_MAIN(SelfUpdateTest)
#include "tst_selfupdate.moc"
