/*
 * Runs a real ToolboxStore through installs, updates, cancellations and removals, against a
 * fixture server and a fake workspace that live in the test process. A test usually builds and
 * signs a bundle, zips it, routes the bytes on the server, hands the store a catalogue entry with
 * the digest and waits for the task. It then checks the notice, the outcome, the files on disk and
 * what the server sent. Environment, server, workspace and store are made anew before each test,
 * in that order, since the store needs the other three; the signing identities last for the whole
 * run.
 */
#include "SigningIdentity.h"
#include "ZipWriter.h"
#include "install/Download.h"
#include "install/KeptArchives.h"
#include "install/PartialDownloads.h"
#include "install/WorkFolders.h"
#include "platform/AppLauncher.h"
#include "platform/CacheFiles.h"
#include "platform/CodeSigning.h"
#include "platform/FileLock.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "store/PreviousVersions.h"
#include "store/ToolboxStore.h"
#include "support/BundleFactory.h"
#include "support/FakeWorkspace.h"
#include "support/FixtureServer.h"
#include "support/StoreProbe.h"
#include "support/StoreSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestSigners.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QString team = u"Q7LN4R2T9K"_s;

// Builds a catalogue entry with the fixed id "viewer", the key under which the tests look up
// phases, installed apps and previous versions. Both optional parts stay empty; tests about a
// hosted origin or an App Store app set them on the result.
CatalogTool entry(const QString &file, const QString &sha256, const QString &version = u"2.0"_s) {
    Release release{.name = u"Viewer"_s, .version = version, .file = file, .sha256 = sha256};
    return {u"viewer"_s, release, std::nullopt, std::nullopt};
}

// Lists names, not paths, and takes in files, hidden entries and links to existing targets as well
// as folders, so a leftover of another sort shows up too. QDir sorts by name unless told
// otherwise, which lets a test compare the result with a fixed list.
QStringList workFolders() {
    return QDir(WorkFolders::base()).entryList({u"QuenlorToolbox-*"_s}, QDir::AllEntries | QDir::Hidden);
}
} // namespace

// Qt Test runs the private slots as tests, apart from init, cleanup, their TestCase forms and the
// _data functions, which it calls itself. The helpers above that section are no slots and so are
// not run on their own.
class InstallFlowTest : public QObject {
    Q_OBJECT

    TestSigners signers;
    // The authority's certificate is what the store is started with. An archive signed by maker
    // installs from the configured source and one signed by stranger is refused there; outsider
    // signs the app that comes from a GitHub origin.
    SigningIdentity::Files authority, maker, stranger, outsider;
    // The store holds a bare pointer to the workspace, so it has to go first. Members are
    // destroyed in reverse order of declaration, hence the store stands last of the three.
    std::unique_ptr<FixtureServer> server;
    std::unique_ptr<FakeWorkspace> workspace;
    std::unique_ptr<ToolboxStore> store;
    QString keys;
    // Path of the zip that the latest publish() left on disk, for tests that need the bytes again,
    // for example to serve them with a drop or a stall. The next publish() overwrites it, so read
    // it before publishing again.
    QString lastArchive;

    // A signed archive of "<bundleName>.app" with the given version; returns its SHA-256.
    QString publish(const QString &path, const SigningIdentity::Files &identity,
                    const QString &version = u"2.0"_s, const QString &bundleName = u"Viewer"_s,
                    bool withBundle = true, const QString &bundleID = uniqueBundleID(u"viewer"_s)) {
        // A fresh folder for each call keeps the content of one archive out of the next when a
        // test publishes twice.
        QString folder = testEnvironment().root() + u"/build-"_s + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(folder);
        if (withBundle) {
            QString bundle = makeBundle(
                folder, bundleName, {.version = version, .bundleID = bundleID, .executable = u"viewer"_s});
            // Signing comes after the bundle is complete and before zipping, so the signature is
            // made over the files that travel in the archive.
            CodeSigning::sign(bundle, identity.certificate, identity.key);
        } else {
            writeFile(folder + u"/README.txt"_s, "kein Bundle");
        }
        QByteArray bytes = zippedBytes(folder);
        lastArchive = folder + u".zip"_s;
        // Publishing to a path that already has a reply puts the new archive in its place; tests
        // use this to follow a stalled or older download with a good one.
        server->route(path, bytes);
        return Sha256::hex(Sha256::ofData(bytes));
    }

    // Also called in the middle of a test to play a restart of the toolbox. The new store is built
    // before the assignment drops the old one, so both exist for a moment.
    void startStore() {
        // Shorter bounds and notice lifetimes than other suites: these tests wait them out.
        ToolboxStore::Options options = fixtureStoreOptions(workspace.get(), authority.certificate, 1500ms);
        options.resumeBackoff = 10ms;
        options.quitRounds = 10;
        options.plainNoticeLifetime = 300ms;
        options.errorNoticeLifetime = 600ms;
        store = storeOn(server->url(u"/"_s), options);
    }

    // Puts the entry straight into the store, so no catalogue has to be fetched, and rescans
    // first, so that bundles the test laid on disk by hand count as installed. It returns when the
    // task has ended, with the notice already set. The tool list stays in place afterwards, which
    // is why tests can go on using store->tools().
    Outcome installNow(const CatalogTool &tool) {
        StoreProbe::setTools(*store, {tool});
        store->rescan();
        return waitForTask(store->install(tool));
    }

    // Starts an install whose download stalls, and waits until it is under way.
    QCoro::Task<Outcome> startStalledInstall(const CatalogTool &tool) {
        // The body need not be a real archive, as the transfer stalls and the digest is not
        // reached. The caller has to end the install itself: cancel it and wait for the returned
        // task.
        server->route(u"/Viewer.zip"_s, FixtureServer::Reply{.body = QByteArray(100000, 'x'), .stall = true});
        StoreProbe::setTools(*store, {tool});
        auto running = store->install(tool);
        // QTRY_VERIFY contains a plain return, which would not compile in a function that returns
        // a task; the lambda gives it a void function to leave. If the check fails, the test is
        // marked as failed but the task is still returned.
        [&] { QTRY_VERIFY(store->phases().contains(u"viewer"_s)); }();
        return running;
    }

    // The version line of the app's desktop entry; empty when it has none.
    static QString menuEntryVersion(const QString &bundleId) {
        // A desktop entry has the layout of an INI file, so QSettings can read it, with the group
        // name as the first part of the key.
        QString path = testEnvironment().desktopEntries() + u"/de.quenlor.toolbox."_s +
                       desktopFileId(bundleId) + u".desktop"_s;
        return QSettings(path, QSettings::IniFormat).value(u"Desktop Entry/X-Quenlor-Version"_s).toString();
    }

    // An absent notice reads as an empty text, so comparing with a non-empty text also proves that
    // there is a notice.
    QString noticeText() const { return store->notice() ? store->notice()->text : QString(); }
    bool noticeIsError() const { return store->notice() && store->notice()->isError; }

    // A failing check in here leaves only this helper: the test counts as failed, but its
    // remaining lines still run.
    void expectCleanEnd() {
        QCOMPARE(workFolders(), QStringList());
        QVERIFY(store->phases().isEmpty());
    }

private Q_SLOTS:
    void initTestCase() {
        signers = TestSigners::make(u"flow"_s);
        authority = signers.authority;
        maker = signers.maker;
        stranger = signers.stranger;
        outsider = signers.outsider;
    }
    void cleanupTestCase() { signers.remove(); }

    // The order matters: the reset clears what the previous test left, and startStore() needs the
    // server's address and the workspace pointer, so both must exist before it.
    void init() {
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        workspace = std::make_unique<FakeWorkspace>();
        startStore();
    }
    // Drops the store while the server and the workspace it uses are still there; init() replaces
    // those two only afterwards.
    void cleanup() { store.reset(); }

    void newInstallFollowsLocation_data() {
        QTest::addColumn<QString>("location");
        QTest::newRow("system") << u"system"_s;
        QTest::newRow("user") << u"user"_s;
    }
    void newInstallFollowsLocation() {
        QFETCH(QString, location);
        // The store is already running when the setting is written, so it has to look the location
        // up at install time instead of remembering it from its start.
        Settings().setValue(u"installLocation"_s, location);
        QString digest = publish(u"/Viewer.zip"_s, maker);
        QSignalSpy phases(store.get(), &ToolboxStore::phasesChanged);
        // The catalogue may give the digest in capitals; upper and lower case hex must count as
        // equal.
        installNow(entry(u"Viewer.zip"_s, digest.toUpper()));
        QCOMPARE(noticeText(), u"Viewer 2.0 wurde installiert."_s);
        QVERIFY(!noticeIsError());
        QCOMPARE(menuEntryVersion(uniqueBundleID(u"viewer"_s)), u"2.0 (1)"_s);
        QString folder = location == u"user"_s ? testEnvironment().userApplications()
                                               : testEnvironment().systemApplications();
        QCOMPARE(store->installed().value(u"viewer"_s).url.toLocalFile(), folder + u"/Viewer.app"_s);
        QVERIFY(phases.count() >= 3); // downloading, verifying, installing, cleared
        expectCleanEnd();
        // The notice clears itself after its lifetime.
        QTRY_VERIFY(!store->notice());
    }

    // Unpacking, the signature check and placement run beside the main loop: it keeps turning in
    // each of those phases (a timer that fires whenever the loop is free sees them), so the tray
    // stays responsive during an install of a bundle with thousands of files. (Work done on the
    // main thread would leave it one turn per phase; here it turns hundreds of times.)
    void theMainLoopTurnsWhileUnpackingAndPlacing() {
        // Built by hand instead of through publish(), because the many files must be in the bundle
        // before it is signed.
        QString folder = testEnvironment().root() + u"/build-many"_s;
        QString bundle = makeBundle(
            folder, u"Viewer"_s,
            {.version = u"2.0"_s, .bundleID = uniqueBundleID(u"viewer"_s), .executable = u"viewer"_s});
        QDir().mkpath(bundle + u"/Contents/Resources"_s);
        for (int i = 0; i < 3000; ++i)
            writeFile(bundle + u"/Contents/Resources/part-%1.txt"_s.arg(i),
                      QByteArray(512, char('a' + i % 26)));
        CodeSigning::sign(bundle, maker.certificate, maker.key);
        QByteArray bytes = zippedBytes(folder);
        server->route(u"/Viewer.zip"_s, bytes);
        QMap<Phase::Kind, int> turns;
        QTimer loop;
        // A timer with interval 0 fires each time the event loop has dealt with its pending
        // events, so the number of timeouts measures how often the loop came round.
        loop.setInterval(0);
        connect(&loop, &QTimer::timeout, this, [&] {
            // Turns before the install begins and after its phase is cleared have no entry for the
            // tool and are not counted.
            if (auto phase = store->phases().constFind(u"viewer"_s); phase != store->phases().constEnd())
                ++turns[phase->kind];
        });
        loop.start();
        installNow(entry(u"Viewer.zip"_s, Sha256::hex(Sha256::ofData(bytes))));
        loop.stop();
        QCOMPARE(noticeText(), u"Viewer 2.0 wurde installiert."_s);
        // value() gives 0 for a phase that was not seen, so a skipped phase fails here too. The
        // bounds are far below the usual number of turns but well above the single turn that
        // blocking work would leave.
        QVERIFY2(turns.value(Phase::Kind::verifying) >= 100,
                 qPrintable(QString::number(turns.value(Phase::Kind::verifying))));
        QVERIFY2(turns.value(Phase::Kind::installing) >= 20,
                 qPrintable(QString::number(turns.value(Phase::Kind::installing))));
    }

    // A dropped download is tried again, and the row says so with the server and the attempt
    // until data flows again.
    void eachRetryShowsInTheRow() {
        QString digest = publish(u"/Viewer.zip"_s, maker);
        QFile archive(lastArchive);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        // The same bytes are routed again, now with one connection cut after 1000 bytes, so the
        // digest from publish() still holds for the attempt that gets through.
        server->route(u"/Viewer.zip"_s,
                      FixtureServer::Reply{.body = archive.readAll(), .dropAfter = 1000, .drops = 1});
        QStringList notes;
        // The signal also fires for progress, with the same note or none, so empty and repeated
        // notes are skipped and the list holds each distinct text once.
        connect(store.get(), &ToolboxStore::phasesChanged, this, [&] {
            QString note = store->phases().value(u"viewer"_s).note;
            if (!note.isEmpty() && !notes.contains(note))
                notes.append(note);
        });
        installNow(entry(u"Viewer.zip"_s, digest));
        QCOMPARE(noticeText(), u"Viewer 2.0 wurde installiert."_s);
        // Comparing the whole list proves that one drop gives exactly one note, for attempt 2 of
        // 4, and that no other text appeared. The port is different from run to run and is taken
        // from the server.
        QCOMPARE(notes,
                 QStringList{u"Der Server hat die Verbindung unerwartet beendet (127.0.0.1:"_s +
                             QString::number(server->url(u"/"_s).port()) + u"); neuer Versuch 2 von 4 …"_s});
    }

    void updateStaysInUserFolderAndQuitsRunningCopy() {
        // The old copy lies in the user's folder while no install location is set, so the update
        // has to take its destination from the installed copy.
        QString old = makeBundle(
            testEnvironment().userApplications(), u"Viewer"_s,
            {.version = u"1.0"_s, .bundleID = uniqueBundleID(u"viewer"_s), .executable = u"viewer"_s});
        QProcess running;
        running.start(old + u"/Contents/MacOS/viewer"_s, {u"60"_s});
        QVERIFY(running.waitForStarted());
        QString digest = publish(u"/Viewer.zip"_s, maker);
        StoreProbe::setTools(*store, {entry(u"Viewer.zip"_s, digest)});
        store->rescan();
        QTRY_VERIFY(
            store->runningApp(store->tools().first())); // the process has executed the bundle's program
        // The rescan alone has given the bundle a menu entry, although the toolbox did not install
        // this copy.
        QCOMPARE(menuEntryVersion(uniqueBundleID(u"viewer"_s)), u"1.0 (1)"_s);
        installNow(entry(u"Viewer.zip"_s, digest));
        QCOMPARE(noticeText(), u"Viewer wurde auf 2.0 aktualisiert."_s);
        QCOMPARE(menuEntryVersion(uniqueBundleID(u"viewer"_s)), u"2.0 (1)"_s);
        // QProcess learns of the end of its child through the event loop, so the state may lag
        // behind the finished install and is polled.
        QTRY_COMPARE(running.state(), QProcess::NotRunning);
        QCOMPARE(running.exitStatus(), QProcess::CrashExit); // ended by SIGTERM
        QCOMPARE(store->installed().value(u"viewer"_s).version, u"2.0"_s);
        QCOMPARE(store->installed().value(u"viewer"_s).url.toLocalFile(),
                 testEnvironment().userApplications() + u"/Viewer.app"_s);
        QVERIFY(!QFile::exists(testEnvironment().systemApplications() + u"/Viewer.app"_s));
        QVERIFY(!store->runningApp(store->tools().first())); // not started again
        expectCleanEnd();
    }

    // The archive does not choose the destination: a bundle under another app's name would replace
    // that app, and one under a new name would land where the toolbox never finds it.
    void aBundleOfAnotherNameIsRefused() {
        QString apps = testEnvironment().systemApplications();
        makeBundle(apps, u"Viewer"_s, {.version = u"1.0"_s});
        makeBundle(apps, u"Pixelwaage"_s, {.version = u"1.0"_s});
        QStringList before = QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The archive has a valid maker signature and a matching digest, which leaves the bundle's
        // name as the ground for refusal.
        QString digest = publish(u"/Viewer.zip"_s, maker, u"2.0"_s, u"Pixelwaage"_s);
        installNow(entry(u"Viewer.zip"_s, digest));
        QCOMPARE(
            noticeText(),
            u"Viewer: Das Archiv enthält „Pixelwaage.app“ statt „Viewer.app“. Die App wurde nicht installiert."_s);
        // Hidden entries are compared as well, so a temporary copy left beside the apps would be
        // noticed.
        QCOMPARE(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        // An unreadable property list becomes an empty dictionary, whose version is an empty text,
        // so the comparison fails instead of reading an empty optional.
        auto info = PropertyList::readTextDictionary(apps + u"/Pixelwaage.app/Contents/Info.plist"_s);
        QCOMPARE(info.value_or(QHash<QString, QString>{}).value(u"CFBundleShortVersionString"_s), u"1.0"_s);
    }

    // The accepted signer depends on where the entry comes from. An app with a GitHub origin
    // installs with a signature from outside the store's authority and with a foreign bundle ID;
    // an entry without that origin is refused when a stranger signed it.
    void signersByOrigin() {
        QString digest =
            publish(u"/Viewer.zip"_s, outsider, u"2.0"_s, u"Viewer"_s, true, u"org.example.viewer"_s);
        CatalogTool github = entry(u"Viewer.zip"_s, digest);
        github.hosted =
            HostedOrigin{u"quenlor/viewer"_s, u"Viewer"_s, QUrl(u"https://github.com/quenlor/viewer"_s), {}};
        installNow(github);
        QCOMPARE(noticeText(), u"Viewer 2.0 wurde installiert."_s);

        testEnvironment().reset();
        // The store and server from init() carry on after the reset, so the source address is
        // written to the settings again before the next install.
        Settings().setValue(u"sourceURL"_s, server->url(u"/"_s).toString());
        digest = publish(u"/Viewer.zip"_s, stranger);
        installNow(entry(u"Viewer.zip"_s, digest));
        QCOMPARE(noticeText(),
                 u"Viewer: Signaturprüfung fehlgeschlagen (Code -67050). Die App wurde nicht installiert."_s);
        QVERIFY(noticeIsError());
        expectCleanEnd();
    }

    // The notice column holds only the beginning of the expected text, because some notices go on
    // with details such as the server's port or the reason unpacking failed.
    void faults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("notice");
        QTest::newRow("404") << u"404"_s << u"Viewer: Download fehlgeschlagen (HTTP 404)."_s;
        QTest::newRow("503") << u"503"_s << u"Viewer: Download fehlgeschlagen (HTTP 503)."_s;
        QTest::newRow("dropped") << u"drop"_s
                                 << u"Viewer: Der Server hat die Verbindung unerwartet beendet"_s;
        QTest::newRow("stalled")
            << u"stall"_s
            << u"Viewer: Zeitüberschreitung: Der Server hat 2 Sekunden lang keine Daten gesendet (127.0.0.1:"_s;
        QTest::newRow("digest") << u"digest"_s
                                << u"Viewer: Prüfsumme stimmt nicht überein. Der Download wurde verworfen."_s;
        QTest::newRow("corrupt archive") << u"corrupt"_s << u"Viewer: Entpacken fehlgeschlagen. "_s;
        QTest::newRow("no bundle") << u"nobundle"_s << u"Viewer: Im Archiv wurde keine App gefunden."_s;
        QTest::newRow("unsigned")
            << u"unsigned"_s
            << u"Viewer: Signaturprüfung fehlgeschlagen (Code -67062). Die App wurde nicht installiert."_s;
        QTest::newRow("bad source") << u"source"_s << u"Viewer: Ungültige Download-Quelle."_s;
        QTest::newRow("unsupported") << u"unsupported"_s << u"Viewer: Benötigt macOS 999."_s;
        QTest::newRow("stubborn copy")
            << u"stubborn"_s
            << u"Viewer: Viewer konnte nicht beendet werden. Bitte die App selbst beenden."_s;
        QTest::newRow("read-only folder") << u"readonly"_s << u"Viewer: Keine Schreibrechte für %1."_s;
    }
    // Version 1.0 is installed first and a good archive of 2.0 is published; then each row spoils
    // one thing, so the install passes the earlier steps and fails at the intended one. Afterwards
    // 1.0 must still be installed, with the failure in the notice and no work folder left.
    void faults() {
        QFETCH(QString, fault);
        QFETCH(QString, notice);
        QString apps = testEnvironment().systemApplications();
        QString old = makeBundle(apps, u"Viewer"_s,
                                 {.version = u"1.0"_s,
                                  .bundleID = uniqueBundleID(u"viewer"_s),
                                  .executable = fault == u"stubborn"_s ? u"viewer"_s : QString()});
        QString digest = publish(u"/Viewer.zip"_s, maker);
        CatalogTool tool = entry(u"Viewer.zip"_s, digest);
        QProcess stubborn;
        // The row's name doubles as the HTTP status, so "404" is answered with status 404.
        if (fault == u"404"_s || fault == u"503"_s)
            server->route(u"/Viewer.zip"_s, "nope", fault.toInt());
        else if (fault == u"drop"_s)
            server->route(u"/Viewer.zip"_s,
                          FixtureServer::Reply{.body = QByteArray(100000, 'x'), .dropAfter = 1000});
        else if (fault == u"stall"_s)
            server->route(u"/Viewer.zip"_s,
                          FixtureServer::Reply{.body = QByteArray(100000, 'x'), .stall = true});
        else if (fault == u"digest"_s)
            tool.release.sha256 = u"sha256:"_s + digest;
        else if (fault == u"corrupt"_s) {
            // The digest is computed from the same 4000 bytes, so the checksum passes and the
            // failure comes from unpacking.
            server->route(u"/Viewer.zip"_s, QByteArray(4000, 'Z'));
            tool.release.sha256 = Sha256::hex(Sha256::ofData(QByteArray(4000, 'Z')));
        } else if (fault == u"nobundle"_s)
            tool.release.sha256 = publish(u"/Viewer.zip"_s, maker, u"2.0"_s, u"Viewer"_s, false);

        else if (fault == u"unsigned"_s) {
            // This bundle is zipped without ever being signed. Its expected code, -67062, differs
            // from the -67050 that a stranger's signature gives, so the two cases stay
            // distinguishable.
            QString folder = testEnvironment().root() + u"/plain"_s;
            makeBundle(folder, u"Viewer"_s);
            QByteArray bytes = zippedBytes(folder);
            server->route(u"/Viewer.zip"_s, bytes);
            tool.release.sha256 = Sha256::hex(Sha256::ofData(bytes));
        } else if (fault == u"source"_s)
            tool.release.file = u"../Viewer.zip"_s;
        else if (fault == u"unsupported"_s)
            tool.release.minOS = u"macOS 999"_s;
        else if (fault == u"stubborn"_s) {
            // QFile::copy does not overwrite, so the old program is removed first. A copy of bash
            // that ignores SIGTERM then runs from inside the bundle, so it counts as the running
            // app and cannot be ended by asking.
            QFile::remove(old + u"/Contents/MacOS/viewer"_s);
            QFile::copy(u"/bin/bash"_s, old + u"/Contents/MacOS/viewer"_s);
            stubborn.start(old + u"/Contents/MacOS/viewer"_s,
                           {u"-c"_s, u"trap '' TERM; while true; do sleep 0.05; done"_s});
            QVERIFY(stubborn.waitForStarted());
            // waitForStarted() returns before bash has worked through its script; without the
            // pause SIGTERM could arrive before the trap is set and end the process.
            QTest::qWait(200);
        } else if (fault == u"readonly"_s) {
            notice = notice.arg(apps);
            // The negation binds before the comparison, so this part is true when chattr exits
            // with anything but 0. Only then are the permission bits tried, and the row is skipped
            // when both ways fail.
            if (!QProcess::execute(u"chattr"_s, {u"+i"_s, apps}) == 0 &&
                !QFile::setPermissions(apps, QFile::ReadOwner | QFile::ExeOwner))
                QSKIP("cannot make a folder read-only here");
        }
        Outcome outcome = installNow(tool);
        // An entry that needs a newer system is refused, while the other rows count as failed
        // attempts.
        QCOMPARE(outcome.kind, fault == u"unsupported"_s ? Outcome::Kind::refused : Outcome::Kind::failed);
        QCOMPARE(outcome.message, noticeText());
        // Both ends name 1.0, since a failed update leaves the installed version as it was.
        QCOMPARE(outcome.from, u"1.0"_s);
        QCOMPARE(outcome.to, u"1.0"_s);
        if (fault == u"readonly"_s) {
            // Both ways of taking write access are undone without asking which one was used;
            // undoing the other does no harm.
            QProcess::execute(u"chattr"_s, {u"-i"_s, apps});
            QFile::setPermissions(apps, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        if (fault == u"stubborn"_s) {
            stubborn.kill();
            stubborn.waitForFinished();
        }
        QVERIFY2(noticeText().startsWith(notice), qPrintable(noticeText()));
        QVERIFY(noticeIsError());
        QCOMPARE(store->installed().value(u"viewer"_s).version, u"1.0"_s);
        expectCleanEnd();
    }

    void diskFullWhileUnpacking() {
        // A file-size limit stands in for a full disk: the small archive arrives, but the 8 MB
        // file inside it cannot be written.
        QString folder = testEnvironment().root() + u"/roomy"_s;
        QString bundle = makeBundle(folder, u"Viewer"_s);
        // 8 << 20 is 8388608 bytes. Zeros compress so well that the archive stays under the limit
        // set below, while the unpacked file is eight times over it.
        writeFile(bundle + u"/Contents/Resources/zeros.bin"_s, QByteArray(8 << 20, '\0'));
        CodeSigning::sign(bundle, maker.certificate, maker.key);
        QByteArray bytes = zippedBytes(folder);
        server->route(u"/Viewer.zip"_s, bytes);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        // By default SIGXFSZ ends the process that writes past the limit. Ignored, the write fails
        // with an error instead, which the install can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops to 1 << 20, that is 1048576 bytes per file. The hard limit is
        // kept, because an ordinary process could not raise it again.
        rlimit limited{1 << 20, previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
        installNow(entry(u"Viewer.zip"_s, Sha256::hex(Sha256::ofData(bytes))));
        // Lifted before the checks, so a failing check cannot leave the limit in force for the
        // tests that follow.
        setrlimit(RLIMIT_FSIZE, &previous);
        QVERIFY2(noticeText().startsWith(u"Viewer: Entpacken fehlgeschlagen. "_s), qPrintable(noticeText()));
        QVERIFY(!QFile::exists(testEnvironment().systemApplications() + u"/Viewer.app"_s));
        expectCleanEnd();
    }

    void secondProcessWaitsItsTurn() {
        CatalogTool tool = entry(u"Viewer.zip"_s, publish(u"/Viewer.zip"_s, maker));
        // The stalled download keeps the first install under way, and with it its claim on the
        // app, while the others try.
        auto running = startStalledInstall(tool);

        // A second store stands in for a second toolbox process.
        ToolboxStore other(
            ToolboxStore::Options{.startBackgroundTasks = false, .workspace = workspace.get()});
        other.start();
        StoreProbe::setTools(other, {tool});
        waitForTask(other.install(tool));
        QVERIFY(other.notice() && other.notice()->isError);
        QCOMPARE(other.notice()->text,
                 u"Viewer: Viewer wird gerade von einem anderen Toolbox-Fenster oder -Befehl installiert."_s);
        QVERIFY(other.phases().isEmpty());
        // Its start left the running install's work folder alone.
        QCOMPARE(workFolders().size(), 1);

        // A real second process, the command line, is turned away the same way.
        server->route(
            u"/data/releases.json"_s,
            QJsonDocument(QJsonObject{{u"apps"_s, QJsonObject{{u"viewer"_s, tool.release.toJson()}}}})
                .toJson());
        QProcess commandLine;
        // The command line acts on the cached catalogue: `list` fills it first.
        commandLine.start(qEnvironmentVariable("TOOLBOX_CLI"), {u"list"_s});
        // Polling keeps this process's event loop turning, which waitForFinished() would not do,
        // and the stalled install runs in that loop. Right after start() the state is Starting, so
        // the comparison cannot succeed too early.
        QTRY_COMPARE_WITH_TIMEOUT(commandLine.state(), QProcess::NotRunning, 30000);
        commandLine.start(qEnvironmentVariable("TOOLBOX_CLI"), {u"install"_s, u"viewer"_s, u"--yes"_s});
        QVERIFY(commandLine.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(commandLine.state(), QProcess::NotRunning, 30000);
        // Reading empties the buffer, so the text is saved once for both checks.
        QByteArray said = commandLine.readAllStandardError();
        QVERIFY2(commandLine.exitCode() == 1, said.constData());
        QVERIFY2(QString::fromUtf8(said).contains(
                     u"Viewer wird gerade von einem anderen Toolbox-Fenster oder -Befehl installiert."_s),
                 "the command line must name the running install");

        // The first install has to be ended and awaited here, or its work folder and phase would
        // still be there for the last check.
        store->cancel(tool);
        waitForTask(running);
        expectCleanEnd();
    }

    void staleWorkFoldersAreRemovedAtStart() {
        // Work folders live in a private folder of the user's own, never in the shared temporary folder.
        QString base = WorkFolders::base();
        QVERIFY(base.startsWith(testEnvironment().home() + u"/.cache/"_s));
        struct stat info {};
        QCOMPARE(stat(QFile::encodeName(base).constData(), &info), 0);
        // The mask removes the file type and keeps the permission and special bits, so the
        // comparison demands exactly 0700.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QString dead = base + u"/QuenlorToolbox-DEAD"_s;
        QString live = base + u"/QuenlorToolbox-LIVE"_s;
        // Both folders have a lock file; what sets them apart is whether somebody holds it. The
        // file alone does not keep a folder alive.
        writeFile(dead + u"/.lock"_s, QByteArray());
        writeFile(dead + u"/download.zip"_s, "x");
        writeFile(live + u"/.lock"_s, QByteArray());
        // The lock must be held until the later store has started, so the variable lives to the
        // end of the test.
        auto held = FileLock::tryLock(live + u"/.lock"_s);
        QVERIFY(held);
        // What others may plant: a dead folder whose entry links to the victim's files, a link
        // named like a work folder, and a folder in the shared temporary folder.
        QString victim = testEnvironment().home() + u"/Dokumente"_s;
        writeFile(victim + u"/brief.txt"_s, "wichtig");
        QVERIFY(QFile::link(victim, dead + u"/entpackt"_s));
        QVERIFY(QFile::link(victim, base + u"/QuenlorToolbox-LINK"_s));
        QString shared = QDir::tempPath() + u"/QuenlorToolbox-OTHER"_s;
        writeFile(shared + u"/.lock"_s, QByteArray());
        writeFile(shared + u"/eigentum.txt"_s, "fremd");

        ToolboxStore later(
            ToolboxStore::Options{.startBackgroundTasks = false, .workspace = workspace.get()});

        later.start();
        // Only the dead folder is gone. The folder in use stays, and the link stays as well, since
        // a link with a fitting name is not taken for a work folder.
        QCOMPARE(workFolders(), (QStringList{u"QuenlorToolbox-LINK"_s, u"QuenlorToolbox-LIVE"_s}));
        // The dead folder held a link to this one, so removing it must delete the link itself and
        // not follow it.
        QVERIFY(QFile::exists(victim + u"/brief.txt"_s));
        QVERIFY(QFile::exists(shared + u"/eigentum.txt"_s));
    }

    void cancellation() {
        CatalogTool tool = entry(u"Viewer.zip"_s, publish(u"/Viewer.zip"_s, maker));
        auto running = startStalledInstall(tool);
        // This returns at once although the first download is stalled; the single request counted
        // below shows that it started no download of its own.
        waitForTask(store->install(tool)); // a second install of the same entry is ignored
        QTest::qWait(100);
        store->cancel(tool);
        QCOMPARE(waitForTask(running).kind, Outcome::Kind::cancelled);
        QCOMPARE(noticeText(), u"Download von Viewer abgebrochen."_s);
        QVERIFY(!noticeIsError());
        QCOMPARE(server->hits(u"/Viewer.zip"_s), 1);
        expectCleanEnd();

        // Cancelling once verification has begun changes nothing.
        tool.release.sha256 = publish(u"/Viewer.zip"_s, maker);
        StoreProbe::setTools(*store, {tool});
        bool cancelledWhileVerifying = false;
        connect(store.get(), &ToolboxStore::phasesChanged, this, [&] {
            auto phase = store->phases().constFind(u"viewer"_s);
            if (phase != store->phases().constEnd() && phase->kind == Phase::Kind::verifying &&
                !cancelledWhileVerifying) {
                // Set before the call, so that a phase signal sent from within cancel() cannot
                // lead to a second cancel.
                cancelledWhileVerifying = true;
                store->cancel(tool);
            }
        });
        Outcome outcome = waitForTask(store->install(tool));
        QVERIFY(cancelledWhileVerifying);
        QCOMPARE(noticeText(), u"Viewer 2.0 wurde installiert."_s);
        QCOMPARE(outcome.kind, Outcome::Kind::installed);
        // Nothing was installed before, as the first attempt was cancelled, so there is no version
        // to start from.
        QCOMPARE(outcome.from, std::nullopt);
        QCOMPARE(outcome.to, u"2.0"_s);
    }

    // Without a file name there is nothing to download, so installing means opening the page: the
    // App Store address for the first entry and the hosted project's page for the second. Neither
    // leaves a notice.
    void storeAndGitHubPagesAreOpened() {
        CatalogTool storeOnly = entry(QString(), QString());
        storeOnly.appStore = AppStoreApp{42, u"Viewer"_s, u"2.0"_s, true, {}, {}, {}, {}, {}, {}};
        QCOMPARE(installNow(storeOnly).kind, Outcome::Kind::handedToPage);
        CatalogTool githubOnly = entry(QString(), QString());
        githubOnly.hosted = HostedOrigin{u"q/v"_s, u"Viewer"_s, QUrl(u"https://github.com/q/v"_s), {}};
        installNow(githubOnly);
        QCOMPARE(workspace->opened.size(), 2);
        QCOMPARE(workspace->opened.at(0).scheme(), u"macappstore"_s);
        QCOMPARE(workspace->opened.at(1), QUrl(u"https://github.com/q/v"_s));
        QVERIFY(!store->notice());
    }

    void localFolderSource() {
        QString mirror = testEnvironment().root() + u"/mirror"_s;
        // Published under another path only to obtain an archive and its digest. The server has no
        // reply for Viewer.zip, so a successful install must have read the folder.
        QString digest = publish(u"/unused.zip"_s, maker);
        QDir().mkpath(mirror);
        QVERIFY(QFile::copy(lastArchive, mirror + u"/Viewer.zip"_s));
        // The source is a plain path here, not a file URL, and has to be accepted in that form.
        Settings().setValue(u"sourceURL"_s, mirror);
        installNow(entry(u"Viewer.zip"_s, digest));
        QCOMPARE(noticeText(), u"Viewer 2.0 wurde installiert."_s);
    }

    void uninstallOpenReveal() {
        // No bundle ID is given, so the bundle gets the factory's default one, which is why the
        // menu entry is looked up under "test".
        QString bundle =
            makeBundle(testEnvironment().systemApplications(), u"Viewer"_s, {.executable = u"viewer"_s});
        CatalogTool tool = entry(u"Viewer.zip"_s, QString());
        StoreProbe::setTools(*store, {tool});
        store->rescan();
        QCOMPARE(menuEntryVersion(uniqueBundleID(u"test"_s)), u"1.0 (1)"_s);
        waitForTask(store->open(tool));
        store->reveal(tool);
        QCOMPARE(workspace->launched, QStringList{bundle});
        QCOMPARE(workspace->selected, QStringList{bundle});
        // The fake workspace now reports failures, first for starting and then for showing, and
        // each must reach the user through a notice.
        workspace->launchFailure = u"Kaputt."_s;
        waitForTask(store->open(tool));
        QCOMPARE(noticeText(), u"Viewer konnte nicht gestartet werden: Kaputt."_s);
        workspace->selectFailure = u"Kein Dateimanager hat geantwortet."_s;
        store->reveal(tool);
        QCOMPARE(noticeText(), u"Viewer: Kein Dateimanager hat geantwortet."_s);
        QVERIFY(store->notice()->isError);

        QCOMPARE(waitForTask(store->uninstall(tool)).kind, Outcome::Kind::removed);
        QCOMPARE(noticeText(), u"Viewer wurde in den Papierkorb gelegt."_s);
        QVERIFY(store->installed().isEmpty());
        QCOMPARE(menuEntryVersion(uniqueBundleID(u"test"_s)), QString());
        // The app is moved to the home trash with its content, not deleted, so the user can bring
        // it back.
        QVERIFY(QFile::exists(testEnvironment().home() +
                              u"/.local/share/Trash/files/Viewer.app/Contents/Info.plist"_s));

        // Not installed: nothing happens.
        StoreProbe::setNotice(*store, std::nullopt);
        QCOMPARE(waitForTask(store->uninstall(tool)).kind, Outcome::Kind::refused);
        waitForTask(store->open(tool));
        store->reveal(tool);
        QVERIFY(!store->notice());
        // Two from before: the successful reveal and the failed one, which the workspace recorded
        // as well. The reveal of the missing app added nothing.
        QCOMPARE(workspace->selected.size(), 2);
    }

    void noticeReplacement() {
        store->show(u"Erste"_s, true);
        QTest::qWait(300);
        store->show(u"Zweite"_s, false);
        QCOMPARE(noticeText(), u"Zweite"_s);
        // Half of the 300 ms that startStore() gives a plain notice, so the second one must still
        // be showing.
        QTest::qWait(150); // the first notice's timer ends here and must leave the second alone
        QCOMPARE(noticeText(), u"Zweite"_s);
        QTRY_VERIFY(!store->notice());
    }

    void droppedDownloadResumesWithinTheInstall() {
        QString digest = publish(u"/Viewer.zip"_s, maker);
        QFile archive(lastArchive);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        QByteArray bytes = archive.readAll();
        qint64 size = bytes.size();
        // Dropped at half: the install resumes on its own with a range for the rest.
        server->route(u"/Viewer.zip"_s, FixtureServer::Reply{.body = bytes,
                                                             .dropAfter = size / 2,
                                                             .drops = 1,
                                                             .headers = {{"ETag", "\"r1\""}},
                                                             .ranges = true});
        installNow(entry(u"Viewer.zip"_s, digest));
        QCOMPARE(noticeText(), u"Viewer 2.0 wurde installiert."_s);
        // The last request asked for the rest only: what the server sent for the install is the
        // archive once, plus nothing but what the drops cut off.
        const auto last = server->received().constLast();
        // If-Range carries the ETag of the first part. Had the file changed, the server would send
        // all of it, so the tail of one archive is not joined to the head of another.
        QCOMPARE(last.headers.value("if-range"), "\"r1\"");
        QCOMPARE(last.headers.value("range"), "bytes=" + QByteArray::number(size / 2) + "-");
        // Subtracting the half, instead of using it twice, also fits odd sizes: of 1001 bytes, 500
        // came first and 501 are left.
        QCOMPARE(last.sent, size - size / 2);
        QVERIFY(size / 2 + last.sent < size * 16 / 10);
        expectCleanEnd();
        QCOMPARE(QDir(testEnvironment().cacheFolder() + u"/partial"_s).entryList(QDir::Files), QStringList());
    }

    void aCancelledDownloadResumesNextTime() {
        CatalogTool tool = entry(u"Viewer.zip"_s, publish(u"/Viewer.zip"_s, maker));
        QFile archive(lastArchive);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        QByteArray bytes = archive.readAll();
        server->route(u"/Viewer.zip"_s,
                      FixtureServer::Reply{
                          .body = bytes, .stall = true, .headers = {{"ETag", "\"c1\""}}, .ranges = true});
        StoreProbe::setTools(*store, {tool});
        auto running = store->install(tool);
        QTRY_VERIFY(store->transferred(u"viewer"_s).first > 0);
        // Read before cancelling; the partial file must then hold exactly the bytes that the
        // progress had reported.
        qint64 kept = store->transferred(u"viewer"_s).first;
        store->cancel(tool);
        QCOMPARE(waitForTask(running).kind, Outcome::Kind::cancelled);
        QCOMPARE(noticeText(), u"Download von Viewer abgebrochen."_s);
        QCOMPARE(QFileInfo(PartialDownloads::pathFor(tool)).size(), kept);

        // The same ETag as before tells the store that its partial file still belongs to this
        // archive, so it may ask for the rest.
        server->route(u"/Viewer.zip"_s,
                      FixtureServer::Reply{.body = bytes, .headers = {{"ETag", "\"c1\""}}, .ranges = true});
        QList<double> fractions;
        connect(store.get(), &ToolboxStore::phasesChanged, this, [&] {
            auto phase = store->phases().constFind(u"viewer"_s);
            if (phase != store->phases().constEnd() && phase->kind == Phase::Kind::downloading)
                fractions.append(phase->fraction);
        });
        waitForTask(store->install(tool));
        QCOMPARE(noticeText(), u"Viewer 2.0 wurde installiert."_s);
        QCOMPARE(server->received().constLast().headers.value("range"),
                 "bytes=" + QByteArray::number(kept) + "-");
        // Progress takes up where the first attempt stopped.
        QVERIFY(fractions.size() >= 2);
        // The first value may be reported before the kept bytes are counted, so the second is
        // tested. With 50 of 200 bytes kept it would have to be at least 0.25.
        QVERIFY(fractions.at(1) >= double(kept) / double(bytes.size()));
        QVERIFY(!QFile::exists(PartialDownloads::pathFor(tool)));
    }

    void stalePartialDownloadsGoAtStart() {
        CatalogTool current = entry(u"Viewer.zip"_s, QString(64, u'a'));
        CatalogTool older = entry(u"Viewer.zip"_s, QString(64, u'b'), u"1.0"_s);
        // The cached catalogue tells a starting store which version is current. Without it, there
        // would be nothing to measure the partial files against.
        CacheFiles::write(
            CacheFiles::releases,
            R"({"apps":{"viewer":{"name":"Viewer","version":"2.0","file":"Viewer.zip","sha256":")" +
                QByteArray(64, 'a') + R"("}}})");
        // The path depends on the entry's release and id, so the older version and the same
        // release under another id each have a file of their own.
        QString fresh = PartialDownloads::pathFor(current), gone = PartialDownloads::pathFor(older);
        QString stale = PartialDownloads::pathFor(CatalogTool{u"other"_s, current.release, {}, {}});
        writeFile(fresh, "frisch");
        // The validator beside a partial download holds the ETag for If-Range, so it has to come
        // and go with that download.
        writeFile(Download::validatorPath(fresh), "\"e\"");
        writeFile(gone, "alte Version");
        writeFile(Download::validatorPath(gone), "\"e\"");
        writeFile(stale, "anderer Eintrag");
        startStore();
        QVERIFY(QFile::exists(fresh));
        QVERIFY(QFile::exists(Download::validatorPath(fresh)));
        QVERIFY(!QFile::exists(gone));
        QVERIFY(!QFile::exists(Download::validatorPath(gone)));
        QVERIFY(!QFile::exists(stale));

        // A week untouched is too old, even for the current version.
        QFile old(fresh);
        // Setting the time needs an open file; ReadWrite gives that without emptying it, as
        // WriteOnly would.
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-8), QFileDevice::FileModificationTime));
        old.close();
        // The catalogue is unchanged, so only the age of eight days can be the ground for removal
        // this time.
        startStore();
        QVERIFY(!QFile::exists(fresh));
        QVERIFY(!QFile::exists(Download::validatorPath(fresh)));
    }

    // The installed version's archive is kept, and the next update fetches only what changed:
    // the large unchanged file comes from the kept archive, and the result is checked as always.
    void anUpdateFetchesOnlyWhatChanged_data() {
        QTest::addColumn<bool>("delta");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("delta") << true << false;
        QTest::newRow("kept archive damaged") << true << true;
        QTest::newRow("setting off") << false << false;
    }
    void anUpdateFetchesOnlyWhatChanged() {
        QFETCH(bool, delta);
        QFETCH(bool, damaged);
        Settings().setValue(u"deltaUpdates"_s, delta);
        // Random bytes hardly compress, so this file makes up most of the archive. The fixed seed
        // gives the same bytes in each run, and 400000 bytes are 100000 values of four bytes.
        QByteArray data(400000, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        // Publishes a version whose data file is identical to that of the other, so the two
        // archives share one large part and differ in the small rest. Ranges are allowed, as the
        // store needs them to fetch single pieces.
        auto publishWithData = [&](const QString &version) {
            QString folder =
                testEnvironment().root() + u"/build-"_s + QUuid::createUuid().toString(QUuid::Id128);
            QString bundle = makeBundle(
                folder, u"Viewer"_s,
                {.version = version, .bundleID = uniqueBundleID(u"viewer"_s), .executable = u"viewer"_s});
            writeFile(bundle + u"/Contents/Resources/daten.bin"_s, data);
            CodeSigning::sign(bundle, maker.certificate, maker.key);
            QByteArray bytes = zippedBytes(folder);
            server->route(
                u"/Viewer.zip"_s,
                FixtureServer::Reply{.body = bytes, .headers = {{"ETag", version.toUtf8()}}, .ranges = true});
            return std::pair(Sha256::hex(Sha256::ofData(bytes)), bytes.size());
        };
        auto [first, firstSize] = publishWithData(u"2.0"_s);
        QCOMPARE(installNow(entry(u"Viewer.zip"_s, first)).kind, Outcome::Kind::installed);
        auto kept = KeptArchives::find(u"viewer"_s);
        QCOMPARE(kept.has_value(), delta);
        // Rows with damage have the setting on, so there is a kept archive to overwrite. The
        // update must notice that it is useless and fetch everything.
        if (damaged)
            writeFile(kept->path, QByteArray(1000, 'x'));
        auto [second, secondSize] = publishWithData(u"3.0"_s);
        // The counter runs on over all requests for the path, so the first install's share is
        // taken off below.
        qint64 before = server->bytesSent(u"/Viewer.zip"_s);
        Outcome updated = installNow(entry(u"Viewer.zip"_s, second, u"3.0"_s));
        QCOMPARE(updated.kind, Outcome::Kind::updated);
        QCOMPARE(store->installed().value(u"viewer"_s).version, u"3.0"_s);
        qint64 sent = server->bytesSent(u"/Viewer.zip"_s) - before;
        // With a usable kept archive less than a quarter is fetched, about 100 KB of a good 400
        // KB, and the message names the saving. Otherwise the full size is sent once and the
        // message says nothing of it.
        if (delta && !damaged) {
            QVERIFY2(sent < secondSize / 4, qPrintable(QString::number(sent)));
            QVERIFY2(updated.message.startsWith(u"Viewer wurde auf 3.0 aktualisiert ("_s) &&
                         updated.message.contains(u" statt "_s),
                     qPrintable(updated.message));
        } else {
            QCOMPARE(sent, secondSize);
            QCOMPARE(updated.message, u"Viewer wurde auf 3.0 aktualisiert."_s);
        }
        // The kept archive is now the installed version's, and goes with the app.
        QCOMPARE(KeptArchives::find(u"viewer"_s).has_value(), delta);
        if (delta)
            QCOMPARE(KeptArchives::find(u"viewer"_s)->sha256, second);
        // Uninstalling takes the kept archive along, so none stays behind for an app that is gone.
        QCOMPARE(waitForTask(store->uninstall(store->tools().constFirst())).kind, Outcome::Kind::removed);
        QVERIFY(!KeptArchives::find(u"viewer"_s));
        Q_UNUSED(firstSize);
    }

    void keptCopyFollowsTheSetting() {
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s,
                   {.version = u"1.0"_s, .bundleID = uniqueBundleID(u"viewer"_s)});
        QString digest = publish(u"/Viewer.zip"_s, maker);
        installNow(entry(u"Viewer.zip"_s, digest));
        QCOMPARE(store->previousVersions().value(u"viewer"_s).version, u"1.0"_s);
        QString previous = testEnvironment().cacheFolder() + u"/previous"_s;
        // The folder with the previous version must not be readable by the group or by others.
        QCOMPARE(QFileInfo(previous).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
        QVERIFY(PreviousVersions::diskUsage() > 0);

        // Switched off: the kept copy goes at the next look, and the next update keeps nothing.
        Settings().setValue(u"keepPreviousVersion"_s, false);
        // A rescan applies the changed setting: it removes the copy and its folder, without
        // waiting for the next install.
        store->rescan();
        QVERIFY(store->previousVersions().isEmpty());
        QVERIFY(!QFileInfo::exists(previous));
        // With no copy left, the rollback must answer with a notice and leave the installed app
        // alone; the next update then starts from 2.0.
        waitForTask(store->rollback(store->tools().first()));
        QCOMPARE(noticeText(), u"Viewer: Es gibt keine vorherige Version zum Wiederherstellen."_s);
        CatalogTool three = entry(u"Viewer.zip"_s, publish(u"/Viewer.zip"_s, maker, u"3.0"_s), u"3.0"_s);
        installNow(three);
        QCOMPARE(store->installed().value(u"viewer"_s).version, u"3.0"_s);
        QVERIFY(store->previousVersions().isEmpty());
        QCOMPARE(PreviousVersions::diskUsage(), 0);
    }
};

// The class has Q_OBJECT but is defined in a .cpp file, so the code that moc generates for it is
// included below; without it the program would not link.
TOOLBOX_TEST_MAIN(InstallFlowTest)
#include "tst_installflow.moc"
