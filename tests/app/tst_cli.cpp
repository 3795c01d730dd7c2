/*
 * Runs the command line as a separate process and compares its exit status, standard output and
 * standard error with the expected texts and JSON. init gives each test an emptied environment and
 * a local mirror folder as the download source, so that a test adds just what differs: an
 * installed bundle, a broken archive, another feed. Plain runs go through toolbox, runs that need
 * a server answering from this process through toolboxServed, and the tests of a running tray
 * drive QProcess themselves. Across the tests, status 0 stands for done, 1 for a failure or a
 * missing confirmation, 2 for a request refused as wrong.
 */
#include "app/EntryReport.h"
#include "install/KeptArchives.h"
#include "platform/AppIcons.h"
#include "platform/CodeSigning.h"
#include "store/PreviousVersions.h"
#include "store/ToolboxStore.h"
#include "support/BundleFactory.h"
#include "support/CommandLine.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
// A run of the command line while this process's event loop runs, so that a fixture server here can answer.
CliResult toolboxServed(const QStringList &arguments) {
    // A blocking wait would stop this process's event loop, and with it the fixture server that
    // the child waits for. The loop therefore hands out events in slices of at most 20 ms until
    // the child has ended.
    QProcess process;
    process.start(qEnvironmentVariable("TOOLBOX_CLI"), arguments);
    // A child that hangs ends the waiting after 60 s, and the test then fails on the result
    // instead of standing still.
    QDeadlineTimer deadline(60000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Returns at once when the child has already ended; after an expired deadline it grants the
    // child a last 100 ms before the result is read.
    process.waitForFinished(100);
    return resultOf(process);
}

// The feed that init lays into the mirror. Viewer can be installed here, Alpha asks for a system
// that is not there and so carries a reason in the lists. A SHA-256 has 64 hexadecimal digits, so
// "aa" matches no file: an install of Viewer gets as far as the checksum and fails there, which
// several tests build on.
const QByteArray feed = R"({"apps":{
    "viewer":{"name":"Viewer","tagline":"Zeigt an","version":"1.0","build":"10","file":"Viewer-1.0.zip","sha256":"aa"},
    "alpha":{"name":"Alpha","version":"2.0","file":"Alpha.zip","sha256":"bb","minOS":"macOS 99"}}})";
// One Mac app, Solo, as the answer to the App Store lookup that
// notModifiedSourcesLeaveTheListAlone serves.
const QByteArray lookupAnswer =
    R"({"results":[{"wrapperType":"software","kind":"mac-software","trackId":6,"trackName":"Solo","version":"1.0"}]})";
// A single build, 12, above the 10 that the catalogue feed names for Viewer.
const QByteArray updateFeed = R"(<rss><channel><item><qtb:version>12</qtb:version></item></channel></rss>)";
// Shell-completion tests run bash with the shipped completion and a fake command on PATH.
bool haveBash() {
    return !QStandardPaths::findExecutable(u"bash"_s).isEmpty();
}

// Copies a folder tree as it is (modes and links too).
bool copyTree(const QString &from, const QString &to) {
    // Makes the parent alone, not the target: cp copies into a target folder that exists, so the
    // tree would end up one level too deep. Callers must see to it that the target is not there
    // yet. The result is false when cp cannot be started as well as when it fails.
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QProcess::execute(u"cp"_s, {u"-a"_s, from, to}) == 0;
}

// Two objects on two lines are not one valid JSON document and give an empty object, so a
// comparison with the result also fails when a command printed more than one line.
QJsonObject jsonLine(const QString &text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The least a repository needs in these tests: its page.
const QByteArray repositoryAnswer = R"({"html_url":"https://github.com/quenlor/x"})";
// A release with a tag but without files to download.
const QByteArray releaseAnswer = R"({"tag_name":"v2.0","assets":[]})";
} // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row and takes its values with
// QFETCH.
class CommandLineTest : public QObject {
    Q_OBJECT

    QString mirror() const { return testEnvironment().root() + u"/mirror"_s; }

private Q_SLOTS:
    // Qt Test calls this before each test and before each row of a table. When a comparison fails
    // in here, the test itself is not run.
    void init() {
        testEnvironment().reset();
        // The mirror lies outside the folders the environment empties: each test starts afresh.
        QDir(mirror()).removeRecursively();
        // Must be in place before the list below, which reads it through sourceURL.
        writeFile(mirror() + u"/data/releases.json"_s, feed);
        QCOMPARE(toolbox({u"config"_s, u"sourceURL"_s, mirror()}).status, 0);
        // This list fills the cache. Tests that go straight to --offline find Viewer and Alpha
        // because of it. Status 0 also tells that the feed was read, since a failed refresh gives
        // 1.
        QCOMPARE(toolbox({u"list"_s}).status, 0);
    }

    // The columns are as wide as the longest entry of their section plus two spaces: "Viewer" has
    // six letters and two spaces behind it, "Alpha" five letters and three, so the ids start at
    // the same place.
    void listText() {
        CliResult result = toolbox({u"list"_s});
        QCOMPARE(result.status, 0);
        // The empty parts between sections are dropped, so the numbers below count printed lines.
        // value() gives an empty string beyond the end, and output that is too short fails a
        // comparison instead of ending the program.
        QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
        // The number in the heading counts rows, and Alpha counts although it cannot run here.
        QCOMPARE(lines.value(0), u"VERFÜGBAR 2"_s);
        QCOMPARE(lines.value(1), u"  Alpha   alpha   2.0  Benötigt macOS 99"_s);
        QCOMPARE(lines.value(2), u"  Viewer  viewer  1.0"_s);
        // The time in the footer differs from run to run, so its two ends are compared and the
        // middle is left open.
        QVERIFY2(lines.value(3).startsWith(u"Zuletzt geprüft: "_s), qPrintable(lines.value(3)));
        QVERIFY(lines.value(3).endsWith(u" Uhr · Alles aktuell"_s));
    }

    void listJson() {
        CliResult result = toolbox({u"list"_s, u"--json"_s});
        QCOMPARE(result.status, 0);
        QJsonObject document = QJsonDocument::fromJson(result.out.toUtf8()).object();
        // The closing Z marks the time as UTC.
        QVERIFY(document.value(u"lastChecked"_s).toString().endsWith(u'Z'));
        // isNull is false for a key that is missing, because value() then gives an undefined
        // value. This line, and the ones like it below, require the key to be there with null, so
        // that scripts can count on it.
        QVERIFY(document.value(u"loadError"_s).isNull());
        QCOMPARE(document.value(u"updateCount"_s).toInt(), 0);
        QJsonArray tools = document.value(u"tools"_s).toArray();
        QCOMPARE(tools.size(), 2);
        // Alpha comes first in the list although the feed text names viewer first, so Viewer is at
        // index 1 here and in the later tests.
        QJsonObject viewer = tools.at(1).toObject();
        QCOMPARE(viewer.value(u"id"_s).toString(), u"viewer"_s);
        QCOMPARE(viewer.value(u"build"_s).toString(), u"10"_s);
        QCOMPARE(viewer.value(u"summary"_s).toString(), u"Zeigt an"_s);
        QVERIFY(viewer.value(u"badge"_s).isNull());
        QVERIFY(viewer.value(u"installed"_s).isNull());
        // The feed names no picture: the address is made from the source, the folder assets/img
        // and the entry's id.
        QCOMPARE(viewer.value(u"iconURL"_s).toString(),
                 QUrl::fromLocalFile(mirror() + u"/assets/img/viewer.png"_s).toString());
        // releaseNotes must be an object with a text of null. Were the whole object missing, the
        // chain would end in an undefined value and the check would fail.
        QVERIFY(viewer.value(u"releaseNotes"_s).toObject().value(u"text"_s).isNull());
        QCOMPARE(tools.at(0).toObject().value(u"unsupportedReason"_s).toString(), u"Benötigt macOS 99"_s);
    }

    // One tray per profile: a second start with the same settings hands over to the running tray,
    // which opens its panel, and ends at once; a start with other settings runs a tray of its own.
    // The tray's first part names the socket after the settings file without the store's help.
    void aSecondTrayStartHandsOverWithinItsProfile() {
        // The trays get a runtime folder of the test's own, open to its owner alone (mode 0700),
        // as the XDG base directory specification asks for.
        QDir().mkpath(testEnvironment().root() + u"/run"_s);
        QFile::setPermissions(testEnvironment().root() + u"/run"_s,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // One environment for all three starts. The second must differ from the first in nothing
        // but its argument, the third in its settings folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, testEnvironment().root() + u"/run"_s);
        env.insert(u"TOOLBOX_BENCH_PANEL"_s, u"closed"_s);
        env.insert(u"TOOLBOX_BENCH_T0"_s, u"1"_s); // the marks tell how far each tray got
        // Takes env by reference, so a value inserted later reaches the starts that follow. The
        // processes already started keep the environment they were given.
        auto start = [&env](QProcess &process, const QStringList &arguments) {
            process.setProcessEnvironment(env);
            process.start(qEnvironmentVariable("TOOLBOX_CLI"), arguments);
        };
        QProcess first, second, other;
        QString firstSaid;
        // Reading takes the text out of the process, so it is gathered in firstSaid, and a mark is
        // found even when it came in an earlier call or in two pieces. Each call waits at most 50
        // ms; the QTRY macros call it again until the mark is there or their time is up.
        auto firstSays = [&](const QString &mark) {
            first.waitForReadyRead(50);
            firstSaid += QString::fromLocal8Bit(first.readAllStandardError());
            return firstSaid.contains(mark);
        };
        start(first, {});
        QTRY_VERIFY_WITH_TIMEOUT(firstSays(u"tray menu and icon in step with the store"_s), 20000);
        // No panel yet: the mark awaited further down can then come from nothing but the second
        // start's request.
        QVERIFY(!firstSaid.contains(u"panel built"_s));

        start(second, {u"--panel"_s});
        // The second start has to end by itself; 20 s are the limit for a slow machine, not a time
        // it is expected to take.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        // The icon mark is missing from its output, so it handed over before it drew anything.
        QVERIFY2(!QString::fromLocal8Bit(second.readAllStandardError()).contains(u"tray icon drawn"_s),
                 "the second start showed an icon of its own");
        QTRY_VERIFY_WITH_TIMEOUT(firstSays(u"panel built"_s), 20000);

        // Other settings mean another profile. This must come after the second start, which would
        // otherwise count as a tray of its own and not hand over.
        env.insert(u"XDG_CONFIG_HOME"_s, testEnvironment().root() + u"/other-config"_s);
        start(other, {});
        // False from waitForFinished is the good case here: after 1.5 s the tray still runs
        // instead of having handed over and ended.
        QVERIFY2(!other.waitForFinished(1500), "a tray with other settings handed over");
        // Both trays are asked to end and waited for, because a QProcess that is destroyed while
        // its program runs kills it.
        for (QProcess *tray : {&first, &other}) {
            tray->terminate();
            tray->waitForFinished(10000);
        }
    }

    // The commands run without Qt Quick, Qml and Widgets; only the tray and the screenshots
    // load them, through the tray and panel modules. Qt Gui comes only with the picture module,
    // when a desktop entry's icon must be drawn.
    void commandsLoadNoUserInterface() {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Makes the dynamic loader of glibc report on standard error each library it opens, those
        // loaded later as plugins or modules included.
        env.insert(u"LD_DEBUG"_s, u"files"_s);
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("TOOLBOX_CLI"), {u"list"_s, u"--offline"_s});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QString loaded = QString::fromLocal8Bit(process.readAllStandardError());
        // Guards the checks below: if the loader ignored the variable, the text would be empty and
        // the search for unwanted libraries would find nothing and pass.
        QVERIFY2(loaded.contains(u"libQt6Core.so"_s), "LD_DEBUG printed nothing");
        // The names end at .so and are searched for as parts of the text, so a library file with
        // version numbers behind it is found too.
        for (const QString &library :
             {u"libQt6Quick.so"_s, u"libQt6Qml.so"_s, u"libQt6Widgets.so"_s, u"quenlor-toolbox-tray.so"_s,
              u"quenlor-toolbox-panel.so"_s, u"libQt6Gui.so"_s, u"quenlor-toolbox-pictures.so"_s})
            QVERIFY2(!loaded.contains(library), qPrintable(library));
    }

    // With a current snapshot, `list --offline` loads neither the commands' module nor the
    // network, D-Bus, archive and signature libraries.
    void offlineListLoadsQtCoreOnly() {
        // Leaves a current snapshot in the cache. Without one the whole command would answer and
        // load the very libraries that are ruled out below.
        QCOMPARE(toolbox({u"list"_s}).status, 0);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LD_DEBUG"_s, u"files"_s);
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("TOOLBOX_CLI"), {u"list"_s, u"--offline"_s, u"--json"_s});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QString loaded = QString::fromLocal8Bit(process.readAllStandardError());
        // Shows that the short way was taken. The same output could come from the whole command,
        // and then the checks that follow would be measuring the wrong thing.
        QVERIFY2(loaded.contains(u"quenlor-toolbox-list.so"_s), "the list module did not answer");
        for (const QString &library : {u"quenlor-toolbox-commands.so"_s, u"libQt6Network.so"_s,
                                       u"libQt6DBus.so"_s, u"libcrypto.so"_s, u"libarchive.so"_s})
            QVERIFY2(!loaded.contains(library), qPrintable(library));
    }

    // An installed copy moves its entry from the available to the installed section, and an older
    // one is offered the update.
    void installedCopies() {
        // Older than the feed in both numbers: version 0.9 against 1.0, build 9 against 10.
        QString bundle =
            makeBundle(testEnvironment().systemApplications(), u"Viewer"_s,
                       {.version = u"0.9"_s, .build = u"9"_s, .bundleID = uniqueBundleID(u"viewer"_s)});
        // The bundle appeared after init's list, so even an offline answer has to look at the
        // installed copies anew; the cache can supply the catalogue but not this.
        CliResult text = toolbox({u"list"_s, u"--offline"_s});
        // The first four lines leave out the footer with its time. Each section has its own column
        // widths: Alpha stands alone in its section here and gets two spaces, where listText shows
        // three next to Viewer.
        QCOMPARE(text.out.split(u'\n').mid(0, 4),
                 (QStringList{u"INSTALLIERT 1"_s, u"  Viewer  viewer  0.9  Update auf 1.0 verfügbar"_s,
                              u"VERFÜGBAR 1"_s, u"  Alpha  alpha  2.0  Benötigt macOS 99"_s}));
        // The footer counts the updates and uses the singular for one; the line break behind it
        // shows that nothing follows.
        QVERIFY(text.out.contains(u"· 1 Update\n"_s));

        CliResult json = toolbox({u"list"_s, u"--json"_s});
        QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(document.value(u"updateCount"_s).toInt(), 1);
        QJsonObject viewer = document.value(u"tools"_s).toArray().at(1).toObject();
        QVERIFY(viewer.value(u"hasUpdate"_s).toBool());
        // Compares the whole object, so a key too many fails as well as one missing or different.
        // The path must be that of the bundle made above.
        QCOMPARE(viewer.value(u"installed"_s).toObject(),
                 (QJsonObject{{u"path"_s, bundle},
                              {u"version"_s, u"0.9"_s},
                              {u"build"_s, u"9"_s},
                              {u"bundleID"_s, uniqueBundleID(u"viewer"_s)},
                              {u"fromAppStore"_s, false}}));
    }

    // `list --offline` answers from the merged catalogue that the last store kept, in a module
    // of its own, exactly as the whole command would; a cache file newer than that snapshot, or
    // an interrupted placement, leaves the answer to the whole command.
    void offlineListFromTheSnapshot() {
        // An update is waiting, so that the comparisons below cover installed copies and not the
        // catalogue alone.
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s,
                   {.version = u"0.9"_s, .build = u"9"_s, .bundleID = uniqueBundleID(u"viewer"_s)});
        QCOMPARE(toolbox({u"list"_s}).status, 0);
        const QString cache = testEnvironment().cacheFolder();
        // Each use of makeNewest dates its file a further second ahead: the first one second from
        // now, the next two, and so on. The file named last is therefore the newest, however fast
        // the test runs and however coarse the file system's times are.
        int ahead = 0;
        auto makeNewest = [&](const QString &path) {
            // The time can be set on an open file only, and ReadWrite leaves the contents alone
            // where WriteOnly alone would empty the file.
            QFile file(path);
            return file.open(QIODevice::ReadWrite) &&
                   file.setFileTime(QDateTime::currentDateTime().addSecs(++ahead),
                                    QFileDevice::FileModificationTime);
        };
        // The forms are checked in turn: text for people, JSON, and bare ids. The feed is made
        // newest again for each, so that each form begins with a run of the whole command.
        for (const QStringList &form : {QStringList{}, QStringList{u"--json"_s}, QStringList{u"--ids"_s}}) {
            QVERIFY(makeNewest(cache + u"/releases.json"_s)); // the whole command lists, and keeps a snapshot
            CliResult whole = toolbox(QStringList{u"list"_s, u"--offline"_s} + form);
            CliResult cached = toolbox(QStringList{u"list"_s, u"--offline"_s} + form);
            QCOMPARE(whole.status, 0);
            QCOMPARE(cached.status, 0);
            // Compared as complete texts, because the module that answers from the snapshot writes
            // its list itself and must not drift from the whole command's.
            QCOMPARE(cached.out, whole.out);
            QCOMPARE(cached.err, QString());
        }
        QVERIFY(toolbox({u"list"_s, u"--offline"_s})
                    .out.contains(u"  Viewer  viewer  0.9  Update auf 1.0 verfügbar"_s));

        // What the snapshot says is what the cached list shows, as long as it is current.
        const QStringList snapshots = QDir(cache).entryList({u"catalogue-*.snapshot"_s}, QDir::Files);
        // One snapshot file, although the list ran many times: a new one replaces the old and does
        // not pile up beside it. The changes below would miss the file in use if there were two.
        QCOMPARE(snapshots.size(), 1);
        const QString snapshot = cache + u'/' + snapshots.first();
        QFile file(snapshot);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A name that stands in the snapshot alone shows who answered: "Betrachter" comes from the
        // snapshot, "Viewer" from the cached feed.
        QByteArray renamed = file.readAll().replace("\"Viewer\"", "\"Betrachter\"");
        file.close();
        writeFile(snapshot, renamed);
        // Writing gave the file the present time, but the feed was dated ahead above. Without this
        // step the feed would count as newer and the snapshot would be passed over.
        QVERIFY(makeNewest(snapshot));
        QVERIFY(toolbox({u"list"_s, u"--offline"_s}).out.contains(u"  Betrachter  viewer"_s));
        // A placement that ended half-way is put right by the whole command first.
        QDir().mkpath(cache + u"/placements"_s);
        // The snapshot is still the newest file, so this file is what sends the question to the
        // whole command. An empty object is enough; no entry needs to be named in it.
        writeFile(cache + u"/placements/interrupted.json"_s, "{}");
        QVERIFY(toolbox({u"list"_s, u"--offline"_s}).out.contains(u"  Viewer  viewer"_s));
        // The whole command may have written a snapshot of its own since, so the altered one is
        // put back before the last case.
        writeFile(snapshot, renamed);
        QVERIFY(makeNewest(snapshot));
        // Dated after the snapshot, by one second more, so the feed is the newer of the two and
        // its name for the app is the one that must show.
        QVERIFY(makeNewest(cache + u"/releases.json"_s));
        QVERIFY(toolbox({u"list"_s, u"--offline"_s}).out.contains(u"  Viewer  viewer"_s));
    }

    // The failure is reported and the last known list shown all the same.
    void failedRefreshStillListsCache() {
        QCOMPARE(toolbox({u"list"_s}).status, 0);
        // The setting still points to the mirror, but the catalogue in it is gone, as with a
        // server that has lost its file.
        QFile::remove(mirror() + u"/data/releases.json"_s);
        CliResult result = toolbox({u"list"_s});
        // The status tells scripts that the list is old, although the list itself is printed in
        // full.
        QCOMPARE(result.status, 1);
        QVERIFY(result.err.startsWith(u"Katalog konnte nicht geladen werden: "_s));
        QVERIFY(result.out.contains(u"  Viewer  viewer  1.0"_s));
        // The footer says offline instead of giving a time, so the old rows cannot be taken for a
        // fresh answer.
        QVERIFY(result.out.contains(u"Offline – zeige letzten Stand · Alles aktuell"_s));

        // Asked for with --offline, the same state is no failure: nothing was tried, so the status
        // is 0 and the footer speaks of a check that has not been made yet.
        CliResult offline = toolbox({u"list"_s, u"--offline"_s});
        QCOMPARE(offline.status, 0);
        QVERIFY(offline.out.contains(u"Noch nicht geprüft · Alles aktuell"_s));
    }

    void manageCommands() {
        // An id that the catalogue does not know and an id left out are both wrong requests, hence
        // 2 and not the 1 of a command that failed.
        QCOMPARE(toolbox({u"install"_s, u"nope"_s}).status, 2);
        QCOMPARE(toolbox({u"open"_s}).status, 2);

        // The file is there and can be fetched, but its checksum cannot match the feed's "aa". So
        // the run goes through the download and ends at the check.
        writeFile(mirror() + u"/Viewer-1.0.zip"_s, "kein Archiv");
        CliResult install = toolbox({u"install"_s, u"viewer"_s});
        QCOMPARE(install.status, 1);
        // Progress goes to standard error, where the final reason follows as the last line.
        QVERIFY2(install.err.contains(u"Wird geprüft …\n"_s), qPrintable(install.err));
        QVERIFY(install.err.endsWith(
            u"Viewer: Prüfsumme stimmt nicht überein. Der Download wurde verworfen.\n"_s));

        // Viewer did not get installed above, so there is nothing to update. The step must stay
        // ahead of makeBundle, which puts a copy in place.
        CliResult update = toolbox({u"update"_s, u"--all"_s});
        QCOMPARE(update.status, 0);
        QCOMPARE(update.out, u"Alles aktuell.\n"_s);

        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s);
        // Without --yes the command asks its question, changes nothing and ends with 1. It does
        // not wait for an answer, so a script cannot hang on it.
        CliResult asked = toolbox({u"uninstall"_s, u"viewer"_s});
        QCOMPARE(asked.status, 1);
        QCOMPARE(asked.err, u"Viewer in den Papierkorb legen? Mit --yes bestätigen.\n"_s);
        CliResult removed = toolbox({u"uninstall"_s, u"viewer"_s, u"--yes"_s});
        QCOMPARE(removed.status, 0);
        QCOMPARE(removed.out, u"Viewer wurde in den Papierkorb gelegt.\n"_s);
        // The message alone would not prove it: the bundle must be gone from the applications
        // folder.
        QVERIFY(!QFile::exists(testEnvironment().systemApplications() + u"/Viewer.app"_s));
        // Viewer is known but no longer installed, so this is a failure with 1, unlike the unknown
        // id above with its 2.
        QCOMPARE(toolbox({u"reveal"_s, u"viewer"_s}).status, 1);
    }

    // A height of 0 means that the height is not compared, for windows whose content decides it.
    // Rows with status 2 expect no image, and their empty size is not looked at.
    void screenshots_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QSize>("size");
        QTest::newRow("panel") << QStringList{u"panel"_s} << 0 << QSize(760, 1360);
        QTest::newRow("expanded") << QStringList{u"panel"_s, u"--expand"_s, u"viewer"_s} << 0
                                  << QSize(760, 1360);
        QTest::newRow("about") << QStringList{u"settings-about"_s} << 0 << QSize(960, 0);
        // Viewer is in the catalogue but not installed, so there is nothing whose removal could be
        // confirmed.
        QTest::newRow("confirmation of an app not installed")
            << QStringList{u"panel"_s, u"--confirm"_s, u"viewer"_s} << 2 << QSize();
        QTest::newRow("notice") << QStringList{u"panel"_s, u"--notice"_s, u"Etwas ging schief."_s} << 0
                                << QSize(760, 1360);
        // The value is an id and a percentage joined by a colon; the rows below leave the
        // percentage out or exceed 100.
        QTest::newRow("progress") << QStringList{u"panel"_s, u"--progress"_s, u"viewer:42"_s} << 0
                                  << QSize(760, 1360);
        QTest::newRow("progress without percent")
            << QStringList{u"panel"_s, u"--progress"_s, u"viewer"_s} << 2 << QSize();
        QTest::newRow("progress beyond 100")
            << QStringList{u"panel"_s, u"--progress"_s, u"viewer:101"_s} << 2 << QSize();
        // The same panel of 380 by 680 points at scale 1, so points and pixels are equal here.
        QTest::newRow("dark at 1x") << QStringList{u"panel"_s, u"--dark"_s, u"--scale"_s, u"1"_s} << 0
                                    << QSize(380, 680);
        QTest::newRow("update window") << QStringList{u"update-window"_s} << 0 << QSize(960, 0);
        // A notice belongs to the panel, so a settings view refuses the option instead of ignoring
        // it.
        QTest::newRow("panel option on a settings view")
            << QStringList{u"settings-about"_s, u"--notice"_s, u"x"_s} << 2 << QSize();
        QTest::newRow("unknown id") << QStringList{u"panel"_s, u"--expand"_s, u"nope"_s} << 2 << QSize();
        QTest::newRow("unknown view") << QStringList{u"tray"_s} << 2 << QSize();
    }
    void screenshots() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QSize, size);
        QString file = testEnvironment().root() + u"/shot.png"_s;
        // The file lies in the environment's root and not in a folder that is emptied, so an image
        // from an earlier row could otherwise pass for this one's.
        QFile::remove(file);
        // The file comes right behind the view: {"panel", "--dark"} becomes "screenshot panel FILE
        // --dark".
        arguments.insert(1, file);
        CliResult result = toolbox(QStringList{u"screenshot"_s} + arguments);
        QCOMPARE(result.status, status);
        QImage image(file);
        // Covers both cases in one line: a run that succeeded must leave a readable image, a
        // refused one none at all.
        QCOMPARE(image.isNull(), status != 0);
        if (status == 0) {
            // Drawn at twice the scale: 380 × 680 points become 760 × 1360 pixels.
            QCOMPARE(image.width(), size.width());
            if (size.height() > 0)
                QCOMPARE(image.height(), size.height());
        }
    }

    // A second tray start hands over to the first and ends; the first keeps running.
    void oneTrayPerProfile() {
        // Takes the environment as it is, without the marks that the handover test reads, so it
        // sees the processes from outside only: who runs and who ends.
        QProcess first;
        first.start(qEnvironmentVariable("TOOLBOX_CLI"), QStringList{});
        QVERIFY(first.waitForStarted());
        // Gives the first tray time to be ready for others; a second start that comes too early
        // would find no one to hand over to.
        QTest::qWait(1500);
        QCOMPARE(first.state(), QProcess::Running);
        QProcess second;
        second.start(qEnvironmentVariable("TOOLBOX_CLI"), QStringList{});
        QVERIFY(second.waitForFinished(15000));
        // Handing over counts as success, so a desktop that starts the program twice sees no
        // error.
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        // Ending within the limit on a polite request is part of the test: the tray must not need
        // to be killed.
        QVERIFY(first.waitForFinished(15000));
    }

    // `--panel` compiles the panel's views while the store is made; the view made from them
    // shows the rows. The panel closed for longer than 5 s is released with its QML engine, and
    // the next opening builds both anew. Neither says a word of QML on the way.
    void thePanelComesBackAfterItsEngineWent() {
        // Two runs: the first ends by itself after one drawn panel, the second stays and is told
        // through its standard input when to open the panel.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TOOLBOX_BENCH_T0"_s, u"1"_s);
        env.insert(u"TOOLBOX_BENCH_PANEL"_s, u"quit-after-first-frame"_s);
        QProcess atStart;
        atStart.setProcessEnvironment(env);
        atStart.start(qEnvironmentVariable("TOOLBOX_CLI"), {u"--panel"_s});
        // This tray quits on its own once the frame is drawn, so the end of the process and its
        // exit code can be waited for like those of a command.
        QVERIFY(atStart.waitForFinished(30000));
        QCOMPARE(atStart.exitCode(), 0);
        QString said = QString::fromLocal8Bit(atStart.readAllStandardError());
        QVERIFY2(said.contains(u"first frame drawn"_s), qPrintable(said));
        // The search minds upper and lower case, hence both spellings. The whole output is shown
        // on a failure, since the word alone would not tell what went wrong.
        for (const QString &warning : {u"qml"_s, u"QML"_s, u"Error"_s})
            QVERIFY2(!said.contains(warning), qPrintable(said));

        // From here on the panel opens when a line "open" arrives on standard input.
        env.insert(u"TOOLBOX_BENCH_PANEL"_s, u"on-request"_s);
        QProcess tray;
        tray.setProcessEnvironment(env);
        tray.start(qEnvironmentVariable("TOOLBOX_CLI"), QStringList{});
        QString traySaid;
        // Gathers the output over the calls, as reading removes it from the process, and counts in
        // the gathered text. The tabs around the mark belong to the search, so a longer mark that
        // contains the same words is not counted.
        auto drawnTimes = [&] {
            tray.waitForReadyRead(50);
            traySaid += QString::fromLocal8Bit(tray.readAllStandardError());
            return traySaid.count(u"\tpanel drawn\t"_s);
        };
        // drawnTimes must stand first: it does the reading, and the search behind && then looks at
        // text that is up to date. Zero drawings show that the tray is ready without having opened
        // a panel.
        QTRY_VERIFY_WITH_TIMEOUT(drawnTimes() == 0 && traySaid.contains(u"tray menu and icon in step"_s),
                                 20000);
        tray.write("open\n");
        QTRY_COMPARE_WITH_TIMEOUT(drawnTimes(), 1, 20000);
        // Waits for the release before asking again. Opened sooner, the old panel would still be
        // there and the second drawing would say nothing about building anew. The limit of 20 s
        // leaves room for the 5 s the panel stays closed first.
        QTRY_VERIFY_WITH_TIMEOUT(drawnTimes() == 1 && traySaid.contains(u"\tpanel released\t"_s), 20000);
        tray.write("open\n");
        // The count goes from 1 to 2, as the text of the first drawing is still part of what was
        // gathered.
        QTRY_COMPARE_WITH_TIMEOUT(drawnTimes(), 2, 20000);
        QCOMPARE(tray.state(), QProcess::Running);
        for (const QString &warning : {u"qml"_s, u"QML"_s, u"Error"_s})
            QVERIFY2(!traySaid.contains(warning), qPrintable(traySaid));
        tray.terminate();
        QVERIFY(tray.waitForFinished(15000));
    }

    // The settings come as KEY=VALUE lines in a fixed order. Apart from sourceURL, which init has
    // set, they show the defaults.
    void config() {
        CliResult all = toolbox({u"config"_s});
        QCOMPARE(all.out,
                 u"sourceURL="_s + mirror() +
                     u"\ninstallLocation=system\ncheckOnLaunch=true\nautoCheckHours=6\ndesktopEntries=true\n"
                     u"keepPreviousVersion=true\ndeltaUpdates=true\n"_s);
        // Each change is read back by another run of the program, so it must have reached the
        // settings file and not just the process that made it.
        QCOMPARE(toolbox({u"config"_s, u"autoCheckHours"_s, u"24"_s}).status, 0);
        QCOMPARE(toolbox({u"config"_s, u"autoCheckHours"_s}).out, u"24\n"_s);
        QCOMPARE(toolbox({u"config"_s, u"checkOnLaunch"_s, u"false"_s}).status, 0);
        QCOMPARE(toolbox({u"config"_s, u"checkOnLaunch"_s}).out, u"false\n"_s);

        // In turn: a word where a number belongs, a word that is no truth value, an unknown
        // setting, an unknown option and an unknown command. Each ends with 2 and gives a reason.
        for (const QStringList &bad :
             {QStringList{u"config"_s, u"autoCheckHours"_s, u"viele"_s},
              QStringList{u"config"_s, u"checkOnLaunch"_s, u"ja"_s},
              QStringList{u"config"_s, u"colour"_s, u"blau"_s}, QStringList{u"list"_s, u"--everything"_s},
              QStringList{u"frobnicate"_s}}) {
            CliResult refused = toolbox(bad);
            QCOMPARE(refused.status, 2);
            QVERIFY(!refused.err.isEmpty());
        }
        // The values set before the refused changes are still there: a refusal must not fall back
        // to the default, which would be 6 and true.
        QCOMPARE(toolbox({u"config"_s, u"autoCheckHours"_s}).out, u"24\n"_s);
        QCOMPARE(toolbox({u"config"_s, u"checkOnLaunch"_s}).out, u"false\n"_s);

        // The shell completions take each setting's words from the same table.
        QCOMPARE(toolbox({u"config"_s, u"--words"_s, u"deltaUpdates"_s}).out, u"true\nfalse\n"_s);
        // One word a line, the form in which a shell can read them.
        QCOMPARE(toolbox({u"config"_s, u"--words"_s, u"installLocation"_s}).out, u"system\nuser\n"_s);
    }

    // An app can be named by its id or its name, and a command fetches the catalogue itself when
    // there is none.
    void commandsTakeNamesAndAFreshCatalogue() {
        // A new machine: nothing was ever listed, and the feed gained an app since.
        testEnvironment().reset();
        // Two of the names, "Notiz" and "Nötiz", differ in the umlaut alone, which makes them
        // equal once accents are ignored.
        writeFile(mirror() + u"/data/releases.json"_s, R"({"apps":{
            "fotolaufer":{"name":"Foto Läufer","version":"1.0","file":"Foto.zip","sha256":"aa"},
            "notiz":{"name":"Notiz","version":"1.0","file":"N.zip","sha256":"aa"},
            "notiz2":{"name":"Nötiz","version":"1.0","file":"N2.zip","sha256":"aa"}}})");
        // The reset took the source with it. No list follows, unlike in init, so the cache stays
        // empty for the next step.
        QCOMPARE(toolbox({u"config"_s, u"sourceURL"_s, mirror()}).status, 0);
        writeFile(mirror() + u"/Foto.zip"_s, "kein Archiv");
        // With an empty cache and no permission to fetch, the id is unknown, hence 2. The same id
        // without --offline gets further in the loop below.
        QCOMPARE(toolbox({u"install"_s, u"fotolaufer"_s, u"--offline"_s}).status, 2);
        // The id, the name as written, and the name in other cases with and without its umlaut all
        // lead to the same entry. The checksum failure is the proof: the entry was found and its
        // file fetched.
        for (const QString &name : {u"fotolaufer"_s, u"Foto Läufer"_s, u"foto laufer"_s, u"FOTO LÄUFER"_s}) {
            CliResult install = toolbox({u"install"_s, name});
            QCOMPARE(install.status, 1);
            QVERIFY2(install.err.endsWith(
                         u"Foto Läufer: Prüfsumme stimmt nicht überein. Der Download wurde verworfen.\n"_s),
                     qPrintable(install.err));
        }
        // "NOTIZ" is not the id "notiz" letter for letter, and as a name without regard to case
        // and accents it fits both entries. The program names the ids and picks neither.
        CliResult ambiguous = toolbox({u"install"_s, u"NOTIZ"_s});
        QCOMPARE(ambiguous.status, 2);
        QCOMPARE(ambiguous.err, u"„NOTIZ“ passt zu mehreren Apps: notiz, notiz2. Bitte die ID angeben.\n"_s);
        // "Foto" is the beginning of one name only, but a part of a name is not enough to install
        // something.
        QCOMPARE(toolbox({u"install"_s, u"Foto"_s}).status, 2);

        // Without the feed, the command warns and goes on with what it had.
        QFile::remove(mirror() + u"/data/releases.json"_s);
        // The catalogue kept from the installs above is used. That the checksum failure still
        // comes shows the command went on past its warning.
        CliResult offline = toolbox({u"install"_s, u"fotolaufer"_s});
        QCOMPARE(offline.status, 1);
        QVERIFY2(offline.err.startsWith(u"Warnung: Katalog konnte nicht geladen werden: "_s),
                 qPrintable(offline.err));
        QVERIFY(offline.err.contains(u"Foto Läufer: Prüfsumme"_s));
    }

    // The installed copy and the kept one change places, first with the app running, then as a
    // script would ask for it.
    void rollbackOnTheCommandLine() {
        // A rollback checks the kept copy's signature: both copies are signed with the demo
        // catalogue's maker key, which this build trusts.
        const QString keys = QStringLiteral(TOOLBOX_DEMO_DIR) + u"/keys/"_s;
        // Goes on only if the trust anchor exists, the signing key is there, and the anchor lies
        // in the demo folder itself. With another anchor the signatures made here would count for
        // nothing and the rollback would be refused.
        if (!QFileInfo::exists(BuildConfig::trustAnchorFile()) || !QFileInfo::exists(keys + u"maker.key"_s) ||
            QFileInfo(BuildConfig::trustAnchorFile()).absolutePath() !=
                QFileInfo(QStringLiteral(TOOLBOX_DEMO_DIR)).absoluteFilePath())
            QSKIP("this build does not trust the demo authority");
        // Both copies get the same bundle ID, so that they count as two versions of one app, and
        // an executable that can be started. Signing comes last, since the signature covers the
        // finished bundle.
        auto signedCopy = [&](const QString &folder, const QString &version) {
            QString bundle = makeBundle(
                folder, u"Viewer"_s,
                {.version = version, .bundleID = uniqueBundleID(u"viewer"_s), .executable = u"viewer"_s});
            CodeSigning::sign(bundle, keys + u"maker.pem"_s, keys + u"maker.key"_s);
            return bundle;
        };
        QString installed = signedCopy(testEnvironment().systemApplications(), u"2.0"_s);
        // Asked before a kept copy exists, so the reason must be that there is no earlier version.
        QCOMPARE(toolbox({u"rollback"_s, u"viewer"_s, u"--offline"_s}).err,
                 u"Viewer: Es gibt keine vorherige Version zum Wiederherstellen.\n"_s);
        signedCopy(PreviousVersions::newSlot(u"viewer"_s), u"1.0"_s);
        // Started from within the installed bundle, so that the app counts as running; the
        // argument 30 keeps it going while the rollback asks.
        QProcess running;
        running.start(installed + u"/Contents/MacOS/viewer"_s, {u"30"_s});
        QVERIFY(running.waitForStarted());
        // Gives the started program a moment to show up as running before the command looks for
        // it.
        QTest::qWait(200);

        CliResult asked = toolbox({u"rollback"_s, u"Viewer"_s});
        // The question is about ending the running app. Further down, with the app ended, a
        // rollback needs no --yes.
        QCOMPARE(asked.status, 1);
        QCOMPARE(asked.err,
                 u"Viewer läuft gerade und wird für das Wiederherstellen beendet. Mit --yes bestätigen.\n"_s);
        CliResult restored = toolbox({u"rollback"_s, u"viewer"_s, u"--yes"_s});
        QCOMPARE(restored.status, 0);
        QCOMPARE(restored.out, u"Viewer wurde auf 1.0 zurückgesetzt.\n"_s);
        QVERIFY(restored.err.contains(u"Wird installiert …\n"_s));
        // The program was ended from outside, and this object learns of it through the event loop,
        // so the state is tried again until it changes.
        QTRY_COMPARE(running.state(), QProcess::NotRunning);
        CliResult listed = toolbox({u"list"_s, u"--offline"_s});
        // The message and the list must agree: what lies in the applications folder now is 1.0.
        QVERIFY2(listed.out.contains(u"  Viewer  viewer  1.0"_s), qPrintable(listed.out));

        // A second rollback undoes the first; for scripts as one JSON line and nothing else.
        CliResult again = toolbox({u"rollback"_s, u"viewer"_s, u"--json"_s});
        // Works because the first rollback kept the 2.0 it replaced. The progress that went to
        // standard error above is absent with --json.
        QCOMPARE(again.status, 0);
        QCOMPARE(again.err, QString());
        QCOMPARE(QJsonDocument::fromJson(again.out.toUtf8()).object(),
                 (QJsonObject{{u"id"_s, u"viewer"_s},
                              {u"from"_s, u"1.0"_s},
                              {u"to"_s, u"2.0"_s},
                              {u"outcome"_s, u"restored"_s},
                              {u"message"_s, u"Viewer wurde auf 2.0 zurückgesetzt."_s},
                              {u"hint"_s, QJsonValue::Null}}));

        // Uninstalling takes the kept versions along, so the reason that follows is that the app
        // is not installed, not that a version is missing.
        CliResult removed = toolbox({u"uninstall"_s, u"viewer"_s, u"--yes"_s});
        QCOMPARE(removed.status, 0);
        QVERIFY(!QFileInfo::exists(testEnvironment().cacheFolder() + u"/previous/viewer"_s));
        QCOMPARE(toolbox({u"rollback"_s, u"viewer"_s}).err, u"Viewer ist nicht installiert.\n"_s);
    }

    // Lists twice against a server that can answer "not modified" and compares both the answers
    // and the number of such replies.
    void notModifiedSourcesLeaveTheListAlone() {
        FixtureServer server;
        // With validators a client can ask whether something has changed since the last time, and
        // the server can answer 304 without sending it again.
        server.setValidators(true);
        server.serveFolder(mirror());
        server.route(u"/lookup"_s, lookupAnswer);
        writeFile(mirror() + u"/appcast/viewer.xml"_s, updateFeed);
        // Two repositories outside the feed. Together with the feed's two entries and Solo from
        // the App Store lookup they make up the five tools counted below.
        for (const QString &repo : {u"kartenwerk"_s, u"farbfinder"_s}) {
            server.route(u"/repos/quenlor/"_s + repo, repositoryAnswer);
            server.route(u"/repos/quenlor/"_s + repo + u"/releases/latest"_s, releaseAnswer);
        }
        QCOMPARE(toolbox({u"config"_s, u"sourceURL"_s, server.url(u"/"_s).toString()}).status, 0);
        // Set in this process's own environment, which the started command inherits.
        qputenv("TOOLBOX_GITHUB_API_URL", server.url().toString().toUtf8());
        qputenv("TOOLBOX_APPSTORE_LOOKUP_URL", server.url(u"/lookup"_s).toString().toUtf8());
        // lastChecked is taken out because it differs between two runs by its nature; everything
        // else has to be equal.
        auto listed = [] {
            CliResult result = toolboxServed({u"list"_s, u"--json"_s});
            QJsonObject document = QJsonDocument::fromJson(result.out.toUtf8()).object();
            document.remove(u"lastChecked"_s);
            return std::pair(result.status, document);
        };
        auto first = listed();
        // The requests so far, as a measure for the second run, which asks for the same things
        // again.
        int requests = server.requests().size();
        auto second = listed();
        // Points the variables away from this server before the first comparison. A comparison
        // that fails leaves the function at once, and the later tests would then ask a server that
        // no longer exists.
        qputenv("TOOLBOX_GITHUB_API_URL", "http://127.0.0.1:9");
        qputenv("TOOLBOX_APPSTORE_LOOKUP_URL", "http://127.0.0.1:9/lookup");
        QCOMPARE(first.first, 0);
        QCOMPARE(second.first, 0);
        QCOMPARE(first.second.value(u"tools"_s).toArray().size(), 5);
        // If the first run made 8 requests, for example, the second must bring 7 answers of "not
        // modified"; a missing file has nothing that could be unmodified.
        QCOMPARE(server.notModifiedCount(), requests - 1); // all but the missing update feed of Alpha
        // An answer without content must not empty an entry: what was kept from the first run
        // fills the second list.
        QCOMPARE(second.second, first.second);
    }

    // A setting that the administrator's file names under [Locked] can be read but not changed.
    void lockedSettingsAreRefused() {
        // The values stand above the first section; [Locked] repeats the name of the setting with
        // true instead of giving a value.
        writeFile(testEnvironment().systemConfig() + u"/quenlor-toolbox/settings.ini"_s,
                  "autoCheckHours=24\n[Locked]\nautoCheckHours=true\n");
        CliResult refused = toolbox({u"config"_s, u"autoCheckHours"_s, u"1"_s});
        QCOMPARE(refused.status, 2);
        QCOMPARE(refused.err,
                 u"„autoCheckHours“ ist vom Administrator festgelegt und kann nicht geändert werden.\n"_s);
        // 24 comes from the administrator's file: it is neither the default of 6 nor the refused
        // 1.
        QCOMPARE(toolbox({u"config"_s, u"autoCheckHours"_s}).out, u"24\n"_s);
        // A lock holds for the setting it names; the others can still be changed.
        QCOMPARE(toolbox({u"config"_s, u"checkOnLaunch"_s, u"false"_s}).status, 0);

        // The list keeps KEY=VALUE on standard output and names each lock with its file.
        CliResult all = toolbox({u"config"_s});
        QVERIFY(all.out.contains(u"\nautoCheckHours=24\n"_s));
        // On standard error, so that a script reading KEY=VALUE lines from standard output does
        // not meet it.
        QCOMPARE(all.err, u"Gesperrt: „autoCheckHours“ ist vom Administrator festgelegt ("_s +
                              testEnvironment().systemConfig() + u"/quenlor-toolbox/settings.ini).\n"_s);

        // A locked source that cannot work is reported with its value and where it was set.
        writeFile(testEnvironment().systemConfig() + u"/quenlor-toolbox/settings.ini"_s,
                  "sourceURL=ftp://spiegel.example\n[Locked]\nsourceURL=true\n");
        // init wrote a working mirror into the user's settings, but the locked value takes
        // precedence over it, so the list has to fail.
        CliResult list = toolbox({u"list"_s});
        QCOMPARE(list.status, 1);
        QVERIFY2(
            list.err.startsWith(u"Katalog konnte nicht geladen werden: Die Download-Quelle "
                                u"„ftp://spiegel.example“ ist ungültig (vom Administrator festgelegt in "_s +
                                testEnvironment().systemConfig() + u"/quenlor-toolbox/settings.ini)."_s),
            qPrintable(list.err));
    }

    // `config` turns a switch off as the settings window does: what it kept goes at once.
    void configSwitchesOffWhatWasKept_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("kept versions") << u"keepPreviousVersion"_s;
        QTest::newRow("kept archives") << u"deltaUpdates"_s;
    }
    // Turning one switch off deletes what that switch had kept and leaves alone what the other one
    // keeps.
    void configSwitchesOffWhatWasKept() {
        QFETCH(QString, key);
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s,
                   {.version = u"1.0"_s, .bundleID = uniqueBundleID(u"viewer"_s)});
        // The order matters: newSlot names the folder, the old copy is placed in it, and commit
        // then takes it over as the kept version.
        QString slot = PreviousVersions::newSlot(u"viewer"_s);
        makeBundle(slot, u"Viewer"_s, {.version = u"0.9"_s, .bundleID = uniqueBundleID(u"viewer"_s)});
        PreviousVersions::commit(u"viewer"_s, slot);
        QString archive = testEnvironment().root() + u"/Viewer-1.0.zip"_s;
        writeFile(archive, "das Archiv der installierten Version");
        // The third argument is a checksum of the right length, 64 digits; nothing here compares
        // it with the file.
        QVERIFY(KeptArchives::keep(u"viewer"_s, archive, QString(64, u'a')));
        // Both stores must hold something first, or finding one of them empty afterwards would
        // prove nothing.
        QVERIFY(PreviousVersions::diskUsage() > 0 && KeptArchives::diskUsage() > 0);

        CliResult off = toolbox({u"config"_s, key, u"false"_s});
        QCOMPARE(off.status, 0);
        // For "keepPreviousVersion" this is true: the versions must be gone and the archive still
        // found. For "deltaUpdates" it is false and both comparisons turn round: the versions
        // still take up space and the archive is gone.
        bool versions = key == u"keepPreviousVersion"_s;
        QCOMPARE(PreviousVersions::diskUsage() == 0, versions);
        QCOMPARE(KeptArchives::find(u"viewer"_s).has_value(), versions);
    }

    // A first run whose source cannot be reached has no catalogue: the failure is the answer,
    // not "unknown app" or "all current".
    void firstRunWithoutACatalogue_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("install") << QStringList{u"install"_s, u"viewer"_s};
        QTest::newRow("list") << QStringList{u"list"_s};
        QTest::newRow("update") << QStringList{u"update"_s, u"--all"_s};
    }
    void firstRunWithoutACatalogue() {
        QFETCH(QStringList, arguments);
        testEnvironment().reset();
        // The folder does not exist, yet the setting is accepted: its form is checked when it is
        // set, and whether it can be reached shows when the catalogue is fetched.
        QCOMPARE(toolbox({u"config"_s, u"sourceURL"_s, testEnvironment().root() + u"/nirgends"_s}).status, 0);
        CliResult result = toolbox(arguments);
        QCOMPARE(result.status, 1);
        // Nothing on standard output, not even an empty list, which a script could take for a
        // catalogue without apps.
        QCOMPARE(result.out, QString());
        QVERIFY2(result.err.startsWith(u"Katalog konnte nicht geladen werden: "_s), qPrintable(result.err));
        // One line break means one message: no second reason such as an unknown app follows the
        // first.
        QCOMPARE(result.err.count(u'\n'), 1);
    }

    void helpAndVersion() {
        // Help wins over the command: "install --help" prints the same help and installs nothing,
        // although its id is missing.
        for (const QStringList &asked : {QStringList{u"--help"_s}, QStringList{u"install"_s, u"--help"_s}}) {
            CliResult help = toolbox(asked);
            QCOMPARE(help.status, 0);
            QVERIFY(help.out.startsWith(u"Aufruf:\n"_s));
            QVERIFY(help.out.contains(u"update --all [--yes | --unattended] [--json]"_s));
            QVERIFY(help.out.contains(u"--reinstall"_s));
            QVERIFY(help.out.contains(u"unchanged"_s));
        }
        CliResult version = toolbox({u"--version"_s});
        QCOMPARE(version.status, 0);
        // Compared as a whole, with the values this build was configured with, so a changed or
        // added line shows at once.
        QCOMPARE(version.out, u"Quenlor Toolbox "_s + BuildConfig::version() + u" (Build "_s +
                                  BuildConfig::build() + u")\nTeam: "_s + BuildConfig::teamId() +
                                  u"\nVertrauensanker: "_s + BuildConfig::trustAnchorFile() + u'\n');
    }

    // One JSON object a line on standard output, nothing else there.
    void jsonResults() {
        // Breaks the archive, so that the install fails at its checksum and the JSON has a failure
        // to report.
        writeFile(mirror() + u"/Viewer-1.0.zip"_s, "kein Archiv");
        CliResult failed = toolbox({u"install"_s, u"viewer"_s, u"--json"_s});
        QCOMPARE(failed.status, 1);
        // With --json the progress lines are left out, and the reason moves into the object's
        // message.
        QCOMPARE(failed.err, QString());
        // A default QJsonValue is null, not undefined, so from, to and hint must be present with
        // null. Nothing was installed before or after the run, hence no version in either.
        QCOMPARE(QJsonDocument::fromJson(failed.out.toUtf8()).object(),
                 (QJsonObject{{u"id"_s, u"viewer"_s},
                              {u"from"_s, QJsonValue()},
                              {u"to"_s, QJsonValue()},
                              {u"outcome"_s, u"failed"_s},
                              {u"message"_s,
                               u"Viewer: Prüfsumme stimmt nicht überein. Der Download wurde verworfen."_s},
                              {u"hint"_s, QJsonValue()}}));

        // With nothing installed there is no entry to report, so the output is empty; the sentence
        // of the text form does not appear.
        CliResult nothing = toolbox({u"update"_s, u"--all"_s, u"--json"_s});
        QCOMPARE(nothing.status, 0);
        QCOMPARE(nothing.out, QString());

        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s, {.version = u"0.9"_s});
        // Without --yes the object says skipped while the status is 1, so a script sees from
        // either that the app was not removed.
        CliResult unconfirmed = toolbox({u"uninstall"_s, u"viewer"_s, u"--json"_s});
        QCOMPARE(unconfirmed.status, 1);
        QJsonObject skipped = QJsonDocument::fromJson(unconfirmed.out.toUtf8()).object();
        QCOMPARE(skipped.value(u"outcome"_s).toString(), u"skipped"_s);
        // "to" is the version in place after the run. The app stayed, so it is 0.9; after the
        // removal below it is null.
        QCOMPARE(skipped.value(u"to"_s).toString(), u"0.9"_s);

        CliResult removed = toolbox({u"uninstall"_s, u"viewer"_s, u"--yes"_s, u"--json"_s});
        QCOMPARE(removed.status, 0);
        QCOMPARE(removed.out.count(u'\n'), 1);
        QCOMPARE(QJsonDocument::fromJson(removed.out.toUtf8()).object(),
                 (QJsonObject{{u"id"_s, u"viewer"_s},
                              {u"from"_s, u"0.9"_s},
                              {u"to"_s, QJsonValue()},
                              {u"outcome"_s, u"removed"_s},
                              {u"message"_s, u"Viewer wurde in den Papierkorb gelegt."_s},
                              {u"hint"_s, QJsonValue()}}));
    }

    // An installed, current entry stays as it is: no download, the kept copy untouched; only
    // --reinstall installs it again.
    void installingACurrentEntryChangesNothing() {
        // Equal to the feed in both version 1.0 and build 10, so there is nothing newer to
        // install.
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s,
                   {.version = u"1.0"_s, .build = u"10"_s, .bundleID = uniqueBundleID(u"viewer"_s)});
        // An earlier version in its slot, to see later whether an install that does nothing leaves
        // it there.
        QString kept = makeBundle(PreviousVersions::newSlot(u"viewer"_s), u"Viewer"_s,
                                  {.version = u"0.9"_s, .bundleID = uniqueBundleID(u"viewer"_s)});
        // A broken archive as a tripwire: if the command fetched it after all, the checksum would
        // fail and the status would be 1.
        writeFile(mirror() + u"/Viewer-1.0.zip"_s, "kein Archiv");

        CliResult text = toolbox({u"install"_s, u"viewer"_s});
        QVERIFY2(text.status == 0, qPrintable(text.err));
        QCOMPARE(text.out, u"Viewer ist bereits aktuell.\n"_s);
        // The message that announces the check of a download must not appear either.
        QVERIFY2(!text.err.contains(u"Wird geprüft"_s), qPrintable(text.err));
        CliResult json = toolbox({u"install"_s, u"viewer"_s, u"--json"_s});
        QCOMPARE(json.status, 0);
        // from and to are the same version, and the outcome has a name of its own, so a script can
        // tell "nothing to do" from an update.
        QCOMPARE(jsonLine(json.out), (QJsonObject{{u"id"_s, u"viewer"_s},
                                                  {u"from"_s, u"1.0"_s},
                                                  {u"to"_s, u"1.0"_s},
                                                  {u"outcome"_s, u"unchanged"_s},
                                                  {u"message"_s, u"Viewer ist bereits aktuell."_s},
                                                  {u"hint"_s, QJsonValue()}}));
        QVERIFY(QFileInfo::exists(kept + u"/Contents/Info.plist"_s));

        // Asked for, it is installed again (here the archive is broken, so it fails).
        CliResult forced = toolbox({u"install"_s, u"viewer"_s, u"--reinstall"_s, u"--json"_s});
        // The failure is the wanted sign: with --reinstall the broken archive was really used.
        QCOMPARE(forced.status, 1);
        QCOMPARE(jsonLine(forced.out).value(u"outcome"_s).toString(), u"failed"_s);

        // update --all names every installed entry for scripts, the current ones too.
        CliResult update = toolbox({u"update"_s, u"--all"_s, u"--json"_s});
        QCOMPARE(update.status, 0);
        QCOMPARE(jsonLine(update.out).value(u"outcome"_s).toString(), u"unchanged"_s);
        // The text form sums the current entries up in one sentence, while the JSON form gives
        // them a line each.
        QCOMPARE(toolbox({u"update"_s, u"--all"_s}).out, u"Alles aktuell.\n"_s);
    }

    // With the demo catalogue, signed for this build's trust anchor: an update keeps the old copy,
    // installing the current version again leaves that kept copy as it is, and a rollback brings
    // it back.
    void theKeptCopySurvivesInstallsOfTheCurrentVersion() {
        // Signed demo bundles take the place of the hand-made ones, because these installs have to
        // succeed.
        const QString demo = QStringLiteral(TOOLBOX_DEMO_DIR);
        if (!QFileInfo::exists(BuildConfig::trustAnchorFile()) ||
            QFileInfo(BuildConfig::trustAnchorFile()).absolutePath() != QFileInfo(demo).absoluteFilePath())
            QSKIP("this build does not trust the demo authority");
        // The copy needs a target that does not exist, or the catalogue would land in a folder
        // inside the mirror.
        QDir(mirror()).removeRecursively();
        QVERIFY(copyTree(demo + u"/catalog"_s, mirror()));
        QVERIFY(copyTree(demo + u"/preinstalled/Notizwerk.app"_s,
                         testEnvironment().systemApplications() + u"/Notizwerk.app"_s));
        // The version of the one kept copy, read from its Info.plist.
        auto keptVersion = [] {
            // Gives an empty string unless there is exactly one kept copy with a readable
            // Info.plist, and "?" for a version other than the two expected. Each of these fails
            // the comparisons below with a different text, which tells the cases apart.
            QDir previous(testEnvironment().cacheFolder() + u"/previous/notizwerk"_s);
            const auto slots = previous.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            if (slots.size() != 1)
                return QString();
            QFile file(previous.filePath(slots.first()) + u"/Notizwerk.app/Contents/Info.plist"_s);
            if (!file.open(QIODevice::ReadOnly))
                return QString();
            QByteArray plist = file.readAll();
            // A plain search in the XML text. It relies on the version standing in a string
            // element of its own.
            return plist.contains("<string>2.9</string>")   ? u"2.9"_s
                   : plist.contains("<string>3.0</string>") ? u"3.0"_s
                                                            : u"?"_s;
        };

        CliResult updated = toolbox({u"install"_s, u"notizwerk"_s, u"--json"_s});
        QCOMPARE(updated.status, 0);
        QCOMPARE(jsonLine(updated.out).value(u"outcome"_s).toString(), u"updated"_s);
        // The update from 2.9 to 3.0 put the replaced copy aside.
        QCOMPARE(keptVersion(), u"2.9"_s);
        // The menu entry's icon, drawn by the picture module that the command loaded for it.
        const auto icons =
            QDir(AppIcons::themeFolder()).entryList({u"*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
        // An empty folder would mean that the installation went through without its picture being
        // drawn.
        QVERIFY2(!icons.isEmpty(), qPrintable(AppIcons::themeFolder()));

        CliResult again = toolbox({u"install"_s, u"notizwerk"_s, u"--json"_s});
        QCOMPARE(jsonLine(again.out).value(u"outcome"_s).toString(), u"unchanged"_s);
        QCOMPARE(keptVersion(), u"2.9"_s);

        // Were the replaced copy kept as in an update, 3.0 would push 2.9 out, and a rollback
        // would lead from 3.0 to 3.0. Hence the same comparison of the kept version after this
        // step.
        CliResult reinstalled = toolbox({u"install"_s, u"notizwerk"_s, u"--reinstall"_s, u"--json"_s});
        QCOMPARE(reinstalled.status, 0);
        QCOMPARE(jsonLine(reinstalled.out).value(u"outcome"_s).toString(), u"reinstalled"_s);
        QCOMPARE(jsonLine(reinstalled.out).value(u"from"_s).toString(), u"3.0"_s);
        QCOMPARE(jsonLine(reinstalled.out).value(u"to"_s).toString(), u"3.0"_s);
        QCOMPARE(jsonLine(reinstalled.out).value(u"message"_s).toString(),
                 u"Notizwerk 3.0 wurde erneut installiert."_s);
        QCOMPARE(keptVersion(), u"2.9"_s);

        // Brings back 2.9, which has by now outlived an unchanged install and a reinstall. The app
        // is not running, so no --yes is needed.
        CliResult restored = toolbox({u"rollback"_s, u"notizwerk"_s, u"--json"_s});
        QCOMPARE(restored.status, 0);
        QCOMPARE(jsonLine(restored.out).value(u"to"_s).toString(), u"2.9"_s);
    }

    // Every named entry gets its JSON object, failures included, with the usual exit status.
    void jsonForEveryOutcome_data() {
        // The first three rows and the two with unknown ids differ in their status: 1 when the app
        // is known but the command cannot do it, 2 when the id is not in the catalogue.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("rollback without a kept copy")
            << QStringList{u"rollback"_s, u"viewer"_s, u"--offline"_s} << 1 << u"viewer"_s << u"failed"_s
            << u"Viewer: Es gibt keine vorherige Version zum Wiederherstellen."_s;
        QTest::newRow("uninstall of an app not installed")
            << QStringList{u"uninstall"_s, u"alpha"_s, u"--yes"_s} << 1 << u"alpha"_s << u"failed"_s
            << u"Alpha ist nicht installiert."_s;
        QTest::newRow("rollback of an app not installed")
            << QStringList{u"rollback"_s, u"alpha"_s, u"--offline"_s} << 1 << u"alpha"_s << u"failed"_s
            << u"Alpha ist nicht installiert."_s;
        // The object repeats the id as it was typed, so a script can match the answer to its
        // question even for an app that does not exist.
        QTest::newRow("unknown id") << QStringList{u"install"_s, u"nope"_s} << 2 << u"nope"_s << u"failed"_s
                                    << u"Unbekannte App „nope“. „quenlor-toolbox list“ zeigt alle."_s;
        QTest::newRow("uninstall of an unknown id")
            << QStringList{u"uninstall"_s, u"nope"_s, u"--yes"_s} << 2 << u"nope"_s << u"failed"_s
            << u"Unbekannte App „nope“. „quenlor-toolbox list“ zeigt alle."_s;
    }
    void jsonForEveryOutcome() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, id);
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        // Installed for all rows, with no version kept beside it. Alpha is never installed, which
        // its rows build on.
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s,
                   {.version = u"0.9"_s, .bundleID = uniqueBundleID(u"viewer"_s)});
        CliResult result = toolbox(arguments + QStringList{u"--json"_s});
        QCOMPARE(result.status, status);
        // One line even on a failure, so a script need not treat that case differently.
        QCOMPARE(result.out.count(u'\n'), 1);
        QJsonObject object = jsonLine(result.out);
        QCOMPARE(object.value(u"id"_s).toString(), id);
        QCOMPARE(object.value(u"outcome"_s).toString(), outcome);
        QCOMPARE(object.value(u"message"_s).toString(), message);
        // Without --json the same reason goes to standard error.
        CliResult text = toolbox(arguments);
        QCOMPARE(text.status, status);
        // The reason is the whole of standard error: no usage text follows it, unlike for a
        // command that was written wrongly.
        QCOMPARE(text.err, message + u'\n');
        QCOMPARE(text.out, QString());
    }

    // The timer's run never asks and never quits a running app: it is skipped and named.
    void unattendedUpdatesLeaveRunningAppsAlone() {
        // An older copy with an executable that can be started, so that an update is due and the
        // app can be running at the same time.
        QString installed = makeBundle(testEnvironment().systemApplications(), u"Viewer"_s,
                                       {.version = u"0.9"_s,
                                        .build = u"9"_s,
                                        .bundleID = uniqueBundleID(u"viewer"_s),
                                        .executable = u"viewer"_s});
        QProcess running;
        running.start(installed + u"/Contents/MacOS/viewer"_s, {u"30"_s});
        QVERIFY(running.waitForStarted());
        // Without this pause the command might look before the program shows up as running, and
        // would then go on to update it.
        QTest::qWait(200);

        // --yes is given as well and changes nothing: an unattended run leaves the running app
        // alone even so.
        CliResult json = toolbox({u"update"_s, u"--all"_s, u"--unattended"_s, u"--yes"_s, u"--json"_s});
        // Skipping is no failure, so a timer that meets a running app does not report an error.
        QCOMPARE(json.status, 0);
        QJsonObject skipped = jsonLine(json.out);
        QCOMPARE(skipped.value(u"outcome"_s).toString(), u"skipped"_s);
        QCOMPARE(skipped.value(u"message"_s).toString(),
                 u"Viewer läuft gerade, bitte einzeln aktualisieren."_s);
        CliResult text = toolbox({u"update"_s, u"--all"_s, u"--unattended"_s});
        // In the text form the apps that were passed over are named in one line on standard
        // output.
        QCOMPARE(text.out, u"Läuft gerade, bitte einzeln aktualisieren: Viewer.\n"_s);
        // The point of the test: the app is still alive after both runs.
        QCOMPARE(running.state(), QProcess::Running);
        running.kill();
        running.waitForFinished();

        // The shipped timer runs exactly that.
        QFile unit(QStringLiteral(TOOLBOX_SOURCE_DIR) + u"/data/systemd/quenlor-toolbox-update.service.in"_s);
        QVERIFY(unit.open(QIODevice::ReadOnly));
        // The path of the program is a placeholder in the template. The options are compared
        // literally, so the shipped service cannot lose --unattended unnoticed.
        QVERIFY(unit.readAll().contains(
            "ExecStart=@TOOLBOX_INSTALLED_BINARY@ update --all --unattended --json\n"));
    }

    // Values the program would clamp, ignore or fail on later are refused at once.
    void configRefusesWhatCannotWork_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        // The limit is a year of 365 days: 365 times 24 is 8760 hours, accepted below, and 9000
        // lies above it.
        QTest::newRow("hours beyond a year") << u"autoCheckHours"_s << u"9000"_s << false;
        // 4294967297 is 2 to the power of 32, plus 1. Cut to 32 bits it would become 1, a
        // permitted value, so the check has to see the whole number.
        QTest::newRow("hours beyond 32 bits") << u"autoCheckHours"_s << u"4294967297"_s << false;
        QTest::newRow("negative hours") << u"autoCheckHours"_s << u"-1"_s << false;
        QTest::newRow("a year") << u"autoCheckHours"_s << u"8760"_s << true;
        // 0 is a value with a meaning, no checks at all, and must not be refused along with the
        // negative ones.
        QTest::newRow("off") << u"autoCheckHours"_s << u"0"_s << true;
        // Three sources that cannot work: a scheme that is not supported, a path that depends on
        // the current folder, and an address without a host.
        QTest::newRow("ftp") << u"sourceURL"_s << u"ftp://x"_s << false;
        QTest::newRow("relative path") << u"sourceURL"_s << u"relative/path"_s << false;
        QTest::newRow("http without host") << u"sourceURL"_s << u"http://"_s << false;
        QTest::newRow("https") << u"sourceURL"_s << u"https://download.example/"_s << true;
        QTest::newRow("file URL") << u"sourceURL"_s << u"file:///srv/mirror"_s << true;
        QTest::newRow("absolute path") << u"sourceURL"_s << u"/srv/mirror"_s << true;
        QTest::newRow("anywhere") << u"installLocation"_s << u"anywhere"_s << false;
        QTest::newRow("user") << u"installLocation"_s << u"user"_s << true;
    }
    void configRefusesWhatCannotWork() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        // Read before the attempt, since the expected value after a refusal is whatever was there,
        // not a fixed default.
        QString before = toolbox({u"config"_s, key}).out;
        CliResult result = toolbox({u"config"_s, key, value});
        QCOMPARE(result.status, accepted ? 0 : 2);
        // An accepted value comes back exactly as it was typed; a refused one leaves the old
        // output.
        QCOMPARE(toolbox({u"config"_s, key}).out, accepted ? value + u'\n' : before);
        if (!accepted)
            QVERIFY2(result.err.startsWith(u"„"_s + key + u"“ erwartet "_s), qPrintable(result.err));
    }

    // What is missing is named before the usage text; options a command does not take are refused.
    void wrongUsageSaysWhatIsWrong_data() {
        // The reason must match word for word, as it is the part of the output that tells the user
        // what to change.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("install without id")
            << QStringList{u"install"_s, u"--yes"_s}
            << u"„install“ braucht die ID (oder den Namen) mindestens einer App.\n"_s;
        QTest::newRow("update without --all")
            << QStringList{u"update"_s}
            << u"„update“ braucht --all; einzelne Apps aktualisiert „install ID“.\n"_s;
        QTest::newRow("update with an id")
            << QStringList{u"update"_s, u"viewer"_s}
            << u"„update“ nimmt keine ID, nur --all; einzelne Apps aktualisiert „install ID“.\n"_s;
        QTest::newRow("rollback without id")
            << QStringList{u"rollback"_s} << u"„rollback“ braucht die ID (oder den Namen) einer App.\n"_s;
        QTest::newRow("open without id")
            << QStringList{u"open"_s} << u"„open“ braucht die ID (oder den Namen) einer App.\n"_s;
        // The message counts the ids that were given, 2 here.
        QTest::newRow("two ids to uninstall") << QStringList{u"uninstall"_s, u"viewer"_s, u"alpha"_s}
                                              << u"„uninstall“ nimmt genau eine App, nicht 2.\n"_s;
        // In this row and the next three, options that exist elsewhere are unknown to the command
        // in question, so a user is not led to think they had an effect.
        QTest::newRow("open takes no --yes")
            << QStringList{u"open"_s, u"viewer"_s, u"--yes"_s} << u"Unbekannte Option „--yes“.\n"_s;
        QTest::newRow("reveal takes no --json")
            << QStringList{u"reveal"_s, u"viewer"_s, u"--json"_s} << u"Unbekannte Option „--json“.\n"_s;
        QTest::newRow("install takes no --all")
            << QStringList{u"install"_s, u"viewer"_s, u"--all"_s} << u"Unbekannte Option „--all“.\n"_s;
        QTest::newRow("--unattended only for update")
            << QStringList{u"install"_s, u"viewer"_s, u"--unattended"_s}
            << u"Unbekannte Option „--unattended“.\n"_s;
    }
    void wrongUsageSaysWhatIsWrong() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        CliResult result = toolbox(arguments);
        QCOMPARE(result.status, 2);
        // The reason comes first and the usage text right behind it, with nothing in between.
        QVERIFY2(result.err.startsWith(reason + u"Aufruf:\n"_s), qPrintable(result.err));
    }

    // Feed text never drives the terminal: control characters in names, versions and messages
    // show as a visible mark, and JSON stays valid and keeps them escaped.
    void controlCharactersNeverReachTheTerminal() {
        const QChar escape(0x1b), bell(0x07);
        // The name holds three control characters. ESC with "]52" opens the sequence with which
        // programs set a terminal's clipboard, BEL closes it, and the carriage return would let
        // the text behind it overwrite the start of the row.
        QString name = u"Vi"_s + escape + u"]52;c;ZXZpbA=="_s + bell + u"ewer\rX"_s;
        QJsonObject viewer{{u"name"_s, name},
                           {u"version"_s, u"1.0\nVERFÜGBAR 0"_s},
                           {u"file"_s, u"V.zip"_s},
                           {u"sha256"_s, u"aa"_s}};
        // The version holds a line break with a false section heading behind it. QJsonDocument
        // escapes these characters, so the feed itself is valid JSON.
        writeFile(mirror() + u"/data/releases.json"_s,
                  QJsonDocument(QJsonObject{{u"apps"_s, QJsonObject{{u"viewer"_s, viewer}}}}).toJson());
        CliResult text = toolbox({u"list"_s});
        QCOMPARE(text.status, 0);
        // Lets line breaks through and refuses everything below 0x20 as well as 0x7f to 0x9f: the
        // upper range holds control characters too, some of which terminals obey like an ESC
        // sequence.
        for (QChar c : text.out)
            QVERIFY2(c == u'\n' || (c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() > 0x9f)),
                     qPrintable(QString::number(c.unicode(), 16)));
        QStringList lines = text.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3); // the section, one row, the footer: no line of the feed's own
        // ESC and BEL have each become U+FFFD, and the harmless characters between them stay as
        // they were.
        QVERIFY2(lines.at(1).startsWith(u"  Vi"_s + QChar(0xfffd) + u"]52;c;ZXZpbA=="_s + QChar(0xfffd)),
                 qPrintable(lines.at(1)));
        // The row goes on behind the name with the id and the version, so the carriage return did
        // not break it up.
        QVERIFY(lines.at(1).contains(u"  viewer  1.0"_s));

        CliResult json = toolbox({u"list"_s, u"--json"_s, u"--offline"_s});
        QJsonParseError error;
        QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
        // A raw control character within a string is not valid JSON and would give an error here.
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Once parsed, the name has its ESC again: JSON passes the data on unchanged, and the
        // marks belong to the output for people.
        QVERIFY(document.value(u"tools"_s)
                    .toArray()
                    .at(0)
                    .toObject()
                    .value(u"name"_s)
                    .toString()
                    .contains(QChar(0x1b)));

        // What the user typed is repeated in the message about an unknown app, so it has to go
        // through the same replacement as the feed's text.
        CliResult unknown = toolbox({u"install"_s, u"Vi"_s + escape + u"[2Jer"_s});
        QCOMPARE(unknown.status, 2);
        QVERIFY(!unknown.err.contains(QChar(0x1b)));
    }

    // Update feeds as real projects write them: the highest build of the default channel wins.
    void updateFeedsReadAsWritten() {
        // Build 14 is the highest but belongs to the beta channel and drops out. Of 10, 12 and 11
        // the highest wins, which is neither the first nor the last item, so the position in the
        // feed cannot produce the right answer by chance.
        writeFile(mirror() + u"/appcast/viewer.xml"_s,
                  R"(<rss xmlns:qtb="x"><channel>
                    <item><qtb:version>14</qtb:version><qtb:channel>beta</qtb:channel></item>
                    <item><qtb:version>10</qtb:version></item>
                    <item><qtb:version>12</qtb:version><description>Zwölf</description></item>
                    <item><qtb:version>11</qtb:version></item></channel></rss>)");
        // The version equals the feed's 1.0, so the update shows through the build alone: 12
        // against the installed 10.
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s,
                   {.version = u"1.0"_s, .build = u"10"_s, .bundleID = uniqueBundleID(u"viewer"_s)});
        CliResult result = toolbox({u"list"_s, u"--json"_s});
        QJsonObject viewer = jsonLine(result.out).value(u"tools"_s).toArray().at(1).toObject();
        QCOMPARE(viewer.value(u"build"_s).toString(), u"12"_s);
        QVERIFY(viewer.value(u"hasUpdate"_s).toBool());
        // The notes come from the item that was chosen, not from another one.
        QCOMPARE(viewer.value(u"releaseNotes"_s).toObject().value(u"text"_s).toString(), u"Zwölf"_s);
    }

    // The shipped bash completion offers only what each command takes, and takes the ids as plain
    // words: a hostile id is offered quoted and never runs.
    void bashCompletionNeverRunsIds() {
        if (!haveBash())
            QSKIP("no bash");
        QString bin = testEnvironment().root() + u"/bin"_s;
        QString marker = testEnvironment().root() + u"/ran"_s;
        // Stands in for the program and prints the same four ids whatever it is asked. Three of
        // them would create a file if a shell ran them, by command substitution, by backticks and
        // by a second command. Each has a file of its own, so a failure shows which kind got
        // through.
        writeFile(bin + u"/quenlor-toolbox"_s, "#!/bin/sh\nprintf '%s\\n' notizwerk '$(touch " +
                                                   marker.toUtf8() + "1)' '`touch " + marker.toUtf8() +
                                                   "2`' 'n;touch " + marker.toUtf8() + "3'\n");
        // A script has to be readable as well as executable, because its interpreter opens it.
        QFile::setPermissions(bin + u"/quenlor-toolbox"_s, QFile::ReadOwner | QFile::ExeOwner);
        // Gives the sorted offers for a command line whose last word is the one being completed;
        // sorting makes them comparable with a fixed list.
        auto complete = [&](const QStringList &words) {
            QProcess bash;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"PATH"_s, bin + u':' + env.value(u"PATH"_s));
            bash.setProcessEnvironment(env);
            // Does what bash does on the Tab key. $1 is the completion file; after shift the words
            // of the command line are left, and the index of the last one is their number minus 1:
            // for three words COMP_CWORD is 2.
            QString script = u"source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                             u"_quenlor_toolbox; printf '%s\\n' \"${COMPREPLY[@]}\""_s;
            // The second "bash" becomes $0 of the script, so the completion file is $1.
            bash.start(u"bash"_s, QStringList{u"-c"_s, script, u"bash"_s,
                                              QStringLiteral(TOOLBOX_SOURCE_DIR) +
                                                  u"/data/completions/quenlor-toolbox.bash"_s} +
                                      words);
            bash.waitForFinished(20000);
            // Without offers printf still prints an empty line, which SkipEmptyParts drops, so
            // that no offer gives an empty list.
            QStringList offered =
                QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            offered.sort();
            return offered;
        };
        // The empty last word stands for a cursor behind a space, where all ids are offered.
        QStringList ids = complete({u"quenlor-toolbox"_s, u"install"_s, QString()});
        QCOMPARE(ids.size(), 4);
        QVERIFY(ids.contains(u"notizwerk"_s));
        // The offer is quoted with backslashes, so that the shell takes it as a plain word when
        // the user presses Enter.
        QVERIFY(ids.contains(u"\\$\\(touch\\ "_s + marker + u"1\\)"_s));
        // One id of the four begins with the dollar sign, and completing it must not expand it.
        QCOMPARE(complete({u"quenlor-toolbox"_s, u"open"_s, u"$"_s}).size(), 1);
        // The files end in 1 to 3, one for each of the three ids. They are looked for after
        // several completions have run.
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(!QFileInfo::exists(marker + QString::number(i)), "a completion ran an id");

        // These lists agree with the options that wrongUsageSaysWhatIsWrong sees refused: none for
        // open, and no --unattended for install.
        QCOMPARE(complete({u"quenlor-toolbox"_s, u"open"_s, u"--"_s}), QStringList());
        QCOMPARE(complete({u"quenlor-toolbox"_s, u"install"_s, u"--"_s}),
                 (QStringList{u"--json"_s, u"--offline"_s, u"--reinstall"_s, u"--yes"_s}));
        QCOMPARE(complete({u"quenlor-toolbox"_s, u"uninstall"_s, u"--"_s}),
                 (QStringList{u"--json"_s, u"--yes"_s}));
        QCOMPARE(complete({u"quenlor-toolbox"_s, u"update"_s, u"--"_s}),
                 (QStringList{u"--all"_s, u"--json"_s, u"--offline"_s, u"--unattended"_s, u"--yes"_s}));
    }

    // The zsh and fish completions read ids as data too, where those shells are installed.
    void otherShellsNeverRunIds_data() {
        QTest::addColumn<QString>("shell");
        QTest::newRow("zsh") << u"zsh"_s;
        QTest::newRow("fish") << u"fish"_s;
    }
    void otherShellsNeverRunIds() {
        QFETCH(QString, shell);
        if (QStandardPaths::findExecutable(shell).isEmpty())
            QSKIP("shell not installed");
        QString bin = testEnvironment().root() + u"/bin"_s;
        QString marker = testEnvironment().root() + u"/ran"_s;
        // The fake notes that it was asked, so that the test sees the completion read the ids.
        writeFile(bin + u"/quenlor-toolbox"_s, "#!/bin/sh\ntouch " + marker.toUtf8() +
                                                   "-asked\nprintf '%s\\n' notizwerk '$(touch " +
                                                   marker.toUtf8() + ")'\n");
        // Set after writing, as a new file cannot be run yet.
        QFile::setPermissions(bin + u"/quenlor-toolbox"_s, QFile::ReadOwner | QFile::ExeOwner);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PATH"_s, bin + u':' + env.value(u"PATH"_s));
        process.setProcessEnvironment(env);
        QString completions = QStringLiteral(TOOLBOX_SOURCE_DIR) + u"/data/completions"_s;
        // fish can be asked for the offers of a command line directly; the space at its end begins
        // a new word. For zsh the function that fetches the ids is called by itself, with its
        // messages thrown away and a closing true, since it runs outside the line editor.
        if (shell == u"fish"_s)
            process.start(u"fish"_s,
                          {u"-c"_s, u"source "_s + completions +
                                        u"/quenlor-toolbox.fish; complete -C 'quenlor-toolbox install '"_s});
        else
            process.start(
                u"zsh"_s,
                {u"-c"_s, u"autoload -U compinit; compinit -u; fpath=("_s + completions +
                              u" $fpath); source "_s + completions +
                              u"/_quenlor-toolbox 2>/dev/null; _quenlor_toolbox_ids 2>/dev/null; true"_s});
        QVERIFY(process.waitForFinished(20000));
        // The proof that the completion asked for ids at all. Without it a completion that failed
        // to load would pass the check below.
        QVERIFY(QFileInfo::exists(marker + u"-asked"_s));
        QVERIFY(!QFileInfo::exists(marker));
    }

    // What scripts read comes from the announced outcome's kind alone: a message that says the
    // opposite changes nothing (the German texts may be reworded at any time).
    void reportOutcomes_data() {
        // before and after hold the versions around the action, with an empty text for none.
        QTest::addColumn<Outcome::Kind>("kind");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("installed") << Outcome::Kind::installed << QString() << u"2.0"_s << u"installed"_s;
        QTest::newRow("updated") << Outcome::Kind::updated << u"1.0"_s << u"2.0"_s << u"updated"_s;
        QTest::newRow("restored") << Outcome::Kind::restored << u"2.0"_s << u"1.0"_s << u"restored"_s;
        QTest::newRow("removed") << Outcome::Kind::removed << u"1.0"_s << QString() << u"removed"_s;
        QTest::newRow("failed") << Outcome::Kind::failed << u"1.0"_s << u"1.0"_s << u"failed"_s;
        // Scripts see fewer outcomes than the program knows: a cancelled and a refused action both
        // count as failed, and one handed on to a web page counts as skipped.
        QTest::newRow("cancelled") << Outcome::Kind::cancelled << QString() << QString() << u"failed"_s;
        QTest::newRow("refused") << Outcome::Kind::refused << u"1.0"_s << u"1.0"_s << u"failed"_s;
        QTest::newRow("handed to its page")
            << Outcome::Kind::handedToPage << QString() << QString() << u"skipped"_s;
    }
    void reportOutcomes() {
        QFETCH(Outcome::Kind, kind);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, outcome);
        // The table cannot hold a missing version, so an empty text is turned into an empty
        // optional.
        auto version = [](const QString &text) {
            return text.isEmpty() ? std::nullopt : std::optional(text);
        };
        // Speaks of a cancelled download and of an installation at once and stays the same for all
        // rows, so an outcome read from the words would be wrong in most of them.
        QString message = u"Download von Viewer abgebrochen. Viewer wurde installiert."_s;
        EntryReport report = EntryReport::of({.kind = kind,
                                              .id = u"viewer"_s,
                                              .message = message,
                                              .from = version(before),
                                              .to = version(after)});
        QCOMPARE(EntryReport::outcomeName(report.outcome), outcome);
        QCOMPARE(report.message, message);
        // A version that is absent has to appear as null; a key left out would be undefined and
        // not equal to it.
        QCOMPARE(report.toJson().value(u"from"_s), before.isEmpty() ? QJsonValue() : QJsonValue(before));
        QCOMPARE(report.toJson().value(u"to"_s), after.isEmpty() ? QJsonValue() : QJsonValue(after));
    }
};

// The class stands in a source file and uses Q_OBJECT, so the code that moc makes for it is
// included below, once the class is known.
TOOLBOX_TEST_MAIN(CommandLineTest)
#include "tst_cli.moc"
