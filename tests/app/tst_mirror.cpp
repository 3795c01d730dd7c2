// `mirror DIR`: made from the demo catalogue (signed for this build), served by nginx on loopback,
// installed and updated from; incremental and conditional; never switched to a feed whose archives
// are not all checked and in place, also when the run is killed; an entry that fails keeps its
// previous release. In a folder others can reach, nothing is written or removed through a link,
// no FIFO blocks it, and no file or folder of another user is trusted.
#include "BuildConfig.h"
#include "install/Installer.h"
#include "install/PartialDownloads.h"
#include "support/CommandLine.h"
#include "support/LocalNginx.h"
#include "support/TestEnvironment.h"
#include "support/TestSigners.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <atomic>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
QString demoCatalogue() {
    return QStringLiteral(DEMO_DIR "/catalog");
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void copyTree(const QString &from, const QString &to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(path, target);
    }
}

// Another user id, for files and folders of someone else (the tests run as root in CI).
constexpr uint stranger = 47112;

QJsonObject readJson(const QString &path) {
    return QJsonDocument::fromJson(readAll(path)).object();
}

QJsonObject feedApps(const QString &folder) {
    return readJson(folder + u"/data/releases.json"_s).value(u"apps"_s).toObject();
}

bool isRegularFile(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void makeLink(const QString &target, const QString &at) {
    QFile::remove(at);
    QDir(at).removeRecursively();
    QVERIFY(QFile::link(target, at));
}

// Every archive that the mirror's feed names is there with its digest.
QStringList inconsistencies(const QString &mirror) {
    QStringList wrong;
    QJsonObject apps = QJsonDocument::fromJson(readAll(mirror + u"/data/releases.json"_s))
                           .object()
                           .value(u"apps"_s)
                           .toObject();
    if (apps.isEmpty())
        wrong.append(u"no feed"_s);
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        QJsonObject release = it.value().toObject();
        QString file = release.value(u"file"_s).toString();
        if (file.isEmpty())
            continue;
        QString path = mirror + u'/' + file;
        if (!QFileInfo(path).isFile() || Installer::sha256Hex(path) != release.value(u"sha256"_s).toString())
            wrong.append(file);
    }
    return wrong;
}
} // namespace

class MirrorTest : public QObject {
    Q_OBJECT

    QString source;
    QString mirror;
    quint16 sourcePort = 0;
    quint16 mirrorPort = 0;
    std::unique_ptr<LocalNginx> nginx;

    // Making a whole mirror may take a while.
    CliResult toolbox(const QStringList &arguments) { return ::toolbox(arguments, std::chrono::minutes(2)); }

    // A run that must end within the bound (a run blocked on a FIFO does not): nothing when it
    // did not, and it is killed.
    std::optional<CliResult> boundedToolbox(const QStringList &arguments, int milliseconds = 30000) {
        QProcess process;
        process.start(qEnvironmentVariable("TOOLBOX_CLI"), arguments);
        if (!process.waitForFinished(milliseconds)) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        return resultOf(process);
    }

    // A mirror of Notizwerk alone, made afresh: the folder the attacks below work on.
    QString small() const { return testEnvironment().root() + u"/spiegel-klein"_s; }
    void makeSmallMirror() {
        QDir(small()).removeRecursively();
        CliResult made = toolbox({u"mirror"_s, small(), u"notizwerk"_s});
        QVERIFY2(made.status == 0, qPrintable(made.err));
        QCOMPARE(inconsistencies(small()), QStringList());
    }
    QString victim() const { return testEnvironment().root() + u"/opfer"_s; }
    // A file outside the mirror that no run may change or remove.
    QString victimFile() {
        QString path = victim() + u"/bashrc"_s;
        writeFile(path, "# vom Benutzer\n");
        return path;
    }

    QJsonObject manifestOf(const QString &folder) { return readJson(folder + u"/.quenlor-mirror.json"_s); }
    void addToManifest(const QString &folder, const QStringList &files) {
        QJsonObject manifest = manifestOf(folder);
        QJsonArray listed = manifest.value(u"files"_s).toArray();
        for (const QString &file : files)
            listed.append(file);
        manifest.insert(u"files"_s, listed);
        writeFile(folder + u"/.quenlor-mirror.json"_s, QJsonDocument(manifest).toJson());
    }

    // The lines of the source's access log from `from` on.
    QStringList sourceRequests(qsizetype from = 0) {
        return QString::fromUtf8(readAll(nginx->accessLog(0))).split(u'\n', Qt::SkipEmptyParts).mid(from);
    }

    // Requests for archives that the source's web server answered.
    int archiveRequests() {
        int count = 0;
        for (const QString &line :
             QString::fromUtf8(readAll(nginx->accessLog(0))).split(u'\n', Qt::SkipEmptyParts))
            if (line.contains(u".zip "_s))
                ++count;
        return count;
    }

    // Changes the release of an entry in the source's feed.
    void changeSourceRelease(const QString &id, const QJsonObject &changes) {
        QString path = source + u"/data/releases.json"_s;
        QJsonObject document = QJsonDocument::fromJson(readAll(path)).object();
        QJsonObject apps = document.value(u"apps"_s).toObject();
        QJsonObject release = apps.value(id).toObject();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            release.insert(it.key(), it.value());
        apps.insert(id, release);
        document.insert(u"apps"_s, apps);
        writeFile(path, QJsonDocument(document).toJson());
    }

private Q_SLOTS:
    void initTestCase() {
        if (BuildConfig::trustAnchorFile() != QStringLiteral(DEMO_DIR "/trust-anchors.pem"))
            QSKIP("this build does not trust the demo catalogue");
        if (LocalNginx::program().isEmpty())
            QSKIP("nginx is missing (scripts/install-deps installs nginx-light)");
        QVERIFY(QFileInfo::exists(demoCatalogue() + u"/data/releases.json"_s));
        source = testEnvironment().root() + u"/source"_s;
        mirror = testEnvironment().root() + u"/spiegel"_s;
        copyTree(demoCatalogue(), source);

        // One web server for the source and one for the mirror, each with its own log.
        nginx = std::make_unique<LocalNginx>(testEnvironment().root() + u"/nginx"_s);
        // Files changed long ago: their validators are fine enough for conditional requests.
        QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
        }
        QVERIFY2(nginx->start({{source, u"source"_s,
                                u"location = /Klangraum-9.0.zip { limit_rate 30k; }\n"
                                u"           location = /Klangraum-9.1.zip { limit_rate 150k; }"_s},
                               {mirror, u"mirror"_s, {}}}),
                 qPrintable(nginx->error()));
        sourcePort = nginx->port(0);
        mirrorPort = nginx->port(1);
        CliResult config = toolbox({u"config"_s, u"sourceURL"_s, u"http://127.0.0.1:%1/"_s.arg(sourcePort)});
        QVERIFY2(config.status == 0, qPrintable(config.err));
    }

    void cleanupTestCase() { nginx.reset(); }

    // The mirror is made, a second run transfers nothing, and a client installs and updates from
    // it through a real web server.
    void mirrorServesInstallsAndUpdates() {
        CliResult made = toolbox({u"mirror"_s, mirror, u"--json"_s});
        QVERIFY2(made.status == 0, qPrintable(made.err));
        auto entries = made.entries();
        QVERIFY(entries.contains(u"notizwerk"_s));
        for (const QJsonObject &entry : entries)
            QVERIFY2(entry.value(u"outcome"_s) == u"mirrored"_s,
                     qPrintable(entry.value(u"message"_s).toString()));
        QCOMPARE(inconsistencies(mirror), QStringList());
        QCOMPARE(readAll(mirror + u"/data/releases.json"_s), readAll(source + u"/data/releases.json"_s));
        QVERIFY(QFileInfo::exists(mirror + u"/assets/img/notizwerk.png"_s));

        int before = archiveRequests();
        qsizetype logged = sourceRequests().size();
        CliResult again = toolbox({u"mirror"_s, mirror, u"--json"_s});
        QVERIFY2(again.status == 0, qPrintable(again.err));
        for (const QJsonObject &entry : again.entries())
            QCOMPARE(entry.value(u"outcome"_s).toString(), u"unchanged"_s);
        QCOMPARE(archiveRequests(), before);
        // The feed and the icons were asked for conditionally, and nothing came again.
        const QStringList second = sourceRequests(logged);
        QVERIFY(second.filter(u"/data/releases.json"_s).join(u'\n').contains(u"\" 304 "_s));
        for (const QString &line : second)
            QVERIFY2(line.contains(u"\" 304 "_s) || line.contains(u"\" 404 "_s), qPrintable(line));
        // Every request named the toolbox.
        const QString agent = u"\"QuenlorToolbox/"_s + BuildConfig::version() + u" (Linux)\""_s;
        for (const QString &line : sourceRequests())
            QVERIFY2(line.endsWith(agent), qPrintable(line));

        // A client of the mirror: a new install and an update of an older copy.
        QVERIFY(toolbox({u"config"_s, u"sourceURL"_s, u"http://127.0.0.1:%1/"_s.arg(mirrorPort)}).status ==
                0);
        copyTree(QStringLiteral(DEMO_DIR "/preinstalled/Notizwerk.app"),
                 testEnvironment().systemApplications() + u"/Notizwerk.app"_s);
        CliResult installed =
            toolbox({u"install"_s, u"pixelwaage"_s, u"notizwerk"_s, u"--yes"_s, u"--json"_s});
        QVERIFY2(installed.status == 0, qPrintable(installed.out + installed.err));
        QCOMPARE(installed.entries().value(u"pixelwaage"_s).value(u"outcome"_s).toString(), u"installed"_s);
        QCOMPARE(installed.entries().value(u"notizwerk"_s).value(u"outcome"_s).toString(), u"updated"_s);
        QVERIFY(readAll(nginx->accessLog(1)).contains("Pixelwaage"));
        QVERIFY(toolbox({u"config"_s, u"sourceURL"_s, u"http://127.0.0.1:%1/"_s.arg(sourcePort)}).status ==
                0);
    }

    // A new release whose archive fails its checks is not kept: the entry keeps the release the
    // mirror served (in a first mirror it stays out), the other entries switch, the run fails and
    // names the version still served.
    void failedEntryKeepsItsPreviousRelease_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("first");
        QTest::newRow("wrong digest") << u"digest"_s << false;
        QTest::newRow("not signed by the maker") << u"signature"_s << false;
        QTest::newRow("wrong digest, first mirror") << u"digest"_s << true;
    }
    void failedEntryKeepsItsPreviousRelease() {
        QFETCH(QString, fault);
        QFETCH(bool, first);
        QString folder = first ? testEnvironment().root() + u"/spiegel-erst"_s : mirror;
        if (first) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        QJsonObject before = feedApps(mirror);
        QByteArray original = readAll(source + u"/data/releases.json"_s);
        QByteArray archive = readAll(source + u"/Textlupe-2.2.zip"_s);
        QString digest;
        if (fault == u"digest"_s) {
            digest = QString::fromLatin1(QByteArray(64, 'a'));
        } else {
            // A well-formed archive of another maker's bundle: the digest fits, the signature not.
            QString plain = testEnvironment().root() + u"/plain"_s;
            writeFile(plain + u"/Textlupe.app/Contents/MacOS/textlupe"_s, "#!/bin/sh\n");
            writeFile(plain + u"/Textlupe.app/Contents/Info.plist"_s, "<plist><dict></dict></plist>");
            archive = zippedBytes(plain);
        }
        writeFile(source + u"/Textlupe-9.0.zip"_s, archive);
        if (digest.isEmpty())
            digest = Installer::sha256Hex(source + u"/Textlupe-9.0.zip"_s);
        changeSourceRelease(
            u"textlupe"_s,
            {{u"version"_s, u"9.0"_s}, {u"file"_s, u"Textlupe-9.0.zip"_s}, {u"sha256"_s, digest}});
        // Another entry changes too: it switches.
        changeSourceRelease(u"zeitfenster"_s, {{u"version"_s, u"2.0.1"_s}});
        QJsonObject sourceApps = feedApps(source);
        CliResult run = toolbox({u"mirror"_s, folder, u"--json"_s});
        writeFile(source + u"/data/releases.json"_s, original);
        QFile::remove(source + u"/Textlupe-9.0.zip"_s);

        QCOMPARE(run.status, 1);
        QJsonObject failed = run.entries().value(u"textlupe"_s);
        QCOMPARE(failed.value(u"outcome"_s).toString(), u"failed"_s);
        QVERIFY(!QFileInfo::exists(folder + u"/Textlupe-9.0.zip"_s));
        QCOMPARE(inconsistencies(folder), QStringList());
        QJsonObject apps = feedApps(folder);
        if (first) {
            QVERIFY(!apps.contains(u"textlupe"_s));
            QVERIFY(failed.value(u"to"_s).isNull());
        } else {
            QCOMPARE(apps.value(u"textlupe"_s), before.value(u"textlupe"_s));
            QCOMPARE(failed.value(u"to"_s).toString(), u"2.2"_s);
            QVERIFY2(failed.value(u"message"_s).toString().contains(u"weiter Version 2.2"_s),
                     qPrintable(failed.value(u"message"_s).toString()));
        }
        QCOMPARE(apps.value(u"zeitfenster"_s), sourceApps.value(u"zeitfenster"_s));
        // Only the version changed: a mirror that holds its archive transfers nothing.
        QCOMPARE(run.entries().value(u"zeitfenster"_s).value(u"outcome"_s).toString(),
                 first ? u"mirrored"_s : u"unchanged"_s);
        QCOMPARE(apps.size(), sourceApps.size() - (first ? 1 : 0));
        if (first)
            QDir(folder).removeRecursively();
    }

    // A run killed while it downloads leaves a mirror that clients read as before; the next run
    // completes it and removes what the feed no longer names, and nothing the mirror did not write.
    void killedRunLeavesAReadableMirror() {
        QByteArray feed = readAll(mirror + u"/data/releases.json"_s);
        writeFile(mirror + u"/LIESMICH.txt"_s, "vom Administrator");
        // A new, large release: the old archive name goes out of the feed.
        QString large = source + u"/Klangraum-9.0.zip"_s;
        QByteArray bytes = readAll(source + u"/Klangraum-1.8.zip"_s);
        writeFile(large, bytes);
        changeSourceRelease(u"klangraum"_s, {{u"version"_s, u"9.0"_s}, {u"file"_s, u"Klangraum-9.0.zip"_s}});
        QProcess run;
        run.start(qEnvironmentVariable("TOOLBOX_CLI"), {u"mirror"_s, mirror});
        QVERIFY(run.waitForStarted());
        // Killed while the slow archive arrives: readers see the old mirror.
        QTest::qWait(1500);
        run.kill(); // SIGKILL, only while it runs
        run.waitForFinished();
        QCOMPARE(inconsistencies(mirror), QStringList());
        QByteArray now = readAll(mirror + u"/data/releases.json"_s);
        QVERIFY(now == feed || now == readAll(source + u"/data/releases.json"_s));

        CliResult finished = toolbox({u"mirror"_s, mirror, u"--json"_s});
        QVERIFY2(finished.status == 0, qPrintable(finished.err));
        QCOMPARE(finished.entries().value(u"klangraum"_s).value(u"to"_s).toString(), u"9.0"_s);
        QCOMPARE(inconsistencies(mirror), QStringList());
        QVERIFY(QFileInfo::exists(mirror + u"/Klangraum-9.0.zip"_s));
        QVERIFY(QFileInfo::exists(mirror + u"/LIESMICH.txt"_s));
        // Nothing of the killed run is left in the staging folder.
        QCOMPARE(QDir(mirror + u"/.quenlor-mirror-tmp"_s)
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList());
        // The previous archive stays for clients that still hold the previous feed, until the next run.
        QVERIFY(QFileInfo::exists(mirror + u"/Klangraum-1.8.zip"_s));
        QCOMPARE(toolbox({u"mirror"_s, mirror}).status, 0);
        QVERIFY(!QFileInfo::exists(mirror + u"/Klangraum-1.8.zip"_s));
        QVERIFY(QFileInfo::exists(mirror + u"/LIESMICH.txt"_s));
    }

    // A first mirror killed while it downloads; the next two runs start together: one continues
    // the download where it stopped, the other waits for it and then finds everything in place.
    void interruptedRunResumesAndRunsTakeTurns() {
        QString folder = testEnvironment().root() + u"/spiegel-neu"_s;
        QString path = u"/Klangraum-9.1.zip"_s;
        writeFile(source + path, readAll(source + u"/Klangraum-1.8.zip"_s));
        changeSourceRelease(u"klangraum"_s, {{u"version"_s, u"9.1"_s}, {u"file"_s, path.mid(1)}});
        qint64 size = QFileInfo(source + path).size();
        QProcess killed;
        killed.start(qEnvironmentVariable("TOOLBOX_CLI"), {u"mirror"_s, folder, u"klangraum"_s});
        QVERIFY(killed.waitForStarted());
        // Killed once the download is under way (the server sends 150 KB/s): however long the
        // run takes to get there on a busy machine.
        CatalogTool tool{u"klangraum"_s, {}, std::nullopt, std::nullopt};
        tool.release.version = u"9.1"_s;
        tool.release.sha256 = QJsonDocument::fromJson(readAll(source + u"/data/releases.json"_s))
                                  .object()
                                  .value(u"apps"_s)
                                  .toObject()
                                  .value(u"klangraum"_s)
                                  .toObject()
                                  .value(u"sha256"_s)
                                  .toString();
        const QString partial = PartialDownloads::pathFor(tool, PartialDownloads::Use::mirror);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, 30000);
        killed.kill(); // SIGKILL, only while it runs
        killed.waitForFinished();
        // The server logs the cut-off answer once it notices the closed connection.
        qint64 sentBefore = 0;
        QTRY_VERIFY_WITH_TIMEOUT((sentBefore = nginx->bodyBytesSent(0, path)) > 0, 10000);
        QVERIFY2(sentBefore < size, qPrintable(QString::number(sentBefore)));

        QProcess first, second;
        first.start(qEnvironmentVariable("TOOLBOX_CLI"), {u"mirror"_s, folder, u"klangraum"_s, u"--json"_s});
        QVERIFY(first.waitForStarted());
        QTest::qWait(500);
        second.start(qEnvironmentVariable("TOOLBOX_CLI"), {u"mirror"_s, folder, u"klangraum"_s, u"--json"_s});
        QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        QString waited = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(waited.contains(u"Ein anderer Lauf spiegelt gerade"_s), qPrintable(waited));
        CliResult later{0, QString::fromUtf8(second.readAllStandardOutput()), {}};
        QCOMPARE(later.entries().value(u"klangraum"_s).value(u"outcome"_s).toString(), u"unchanged"_s);
        QCOMPARE(inconsistencies(folder), QStringList());
        // Only the rest was fetched.
        qint64 sent = nginx->bodyBytesSent(0, path);
        QVERIFY2(sent <= size + 64 * 1024, qPrintable(u"%1 of %2 bytes"_s.arg(sent).arg(size)));
        QDir(folder).removeRecursively();
    }

    // Feed text never reaches a path outside the mirror.
    void hostileFileNamesStayInside() {
        changeSourceRelease(u"zeitfenster"_s, {{u"file"_s, u"../../ausserhalb.zip"_s}});
        CliResult run = toolbox({u"mirror"_s, mirror, u"zeitfenster"_s, u"--json"_s});
        QCOMPARE(run.entries().value(u"zeitfenster"_s).value(u"outcome"_s).toString(), u"skipped"_s);
        QVERIFY(!QFileInfo::exists(testEnvironment().root() + u"/ausserhalb.zip"_s));
        QVERIFY(!QFileInfo::exists(mirror + u"/../ausserhalb.zip"_s));
    }

    // A link or a FIFO at any name the mirror reads or writes: never written through, never
    // blocking; at the manifest the run is refused.
    void plantedLinksAndFifos_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<bool>("refused");
        QTest::newRow("manifest as a link") << u".quenlor-mirror.json"_s << false << true;
        QTest::newRow("feed as a link") << u"data/releases.json"_s << false << false;
        QTest::newRow("icon as a link") << u"assets/img/notizwerk.png"_s << false << false;
        QTest::newRow("archive as a link") << u"Notizwerk-3.0.zip"_s << false << false;
        QTest::newRow("icon folder as a link") << u"assets/img"_s << false << false;
        QTest::newRow("manifest as a FIFO") << u".quenlor-mirror.json"_s << true << true;
        QTest::newRow("feed as a FIFO") << u"data/releases.json"_s << true << false;
        QTest::newRow("icon as a FIFO") << u"assets/img/notizwerk.png"_s << true << false;
        QTest::newRow("archive as a FIFO") << u"Notizwerk-3.0.zip"_s << true << false;
    }
    void plantedLinksAndFifos() {
        QFETCH(QString, path);
        QFETCH(bool, fifo);
        QFETCH(bool, refused);
        makeSmallMirror();
        QString target = victimFile();
        QString at = small() + u'/' + path;
        if (fifo) {
            QFile::remove(at);
            QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
        } else {
            makeLink(QFileInfo(path).fileName() == u"img"_s ? victim() : target, at);
        }
        std::optional<CliResult> run = boundedToolbox({u"mirror"_s, small(), u"notizwerk"_s});
        QVERIFY2(run, "the mirror blocked");
        QCOMPARE(readAll(target), QByteArray("# vom Benutzer\n"));
        QCOMPARE(QDir(victim()).entryList(QDir::Files), QStringList{u"bashrc"_s});
        if (refused) {
            QCOMPARE(run->status, 1);
            QVERIFY2(run->err.contains(u"wird nicht verwendet"_s), qPrintable(run->err));
            return;
        }
        QVERIFY2(run->status == 0, qPrintable(run->err));
        QCOMPARE(inconsistencies(small()), QStringList());
        if (path != u"assets/img"_s)
            QVERIFY(isRegularFile(at));
    }

    // The removal of what the feed no longer names stays inside the mirror: a manifest entry
    // leading out by "..", or through a link, removes nothing.
    void removalStaysInside_data() {
        QTest::addColumn<QString>("listed");
        QTest::newRow("dot-dot") << u"../opfer/bashrc"_s;
        QTest::newRow("through a linked folder") << u"umweg/bashrc"_s;
    }
    void removalStaysInside() {
        QFETCH(QString, listed);
        makeSmallMirror();
        QString target = victimFile();
        makeLink(victim(), small() + u"/umweg"_s);
        addToManifest(small(), {listed});
        CliResult run = toolbox({u"mirror"_s, small(), u"notizwerk"_s});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY(QFileInfo::exists(target));
    }

    // A folder swapped for a link to another folder, again and again, while the mirror removes
    // what it wrote there: nothing outside is removed.
    void swappedFolderLeadsNowhere() {
        makeSmallMirror();
        const int count = 1000;
        QStringList listed;
        QDir().mkpath(victim());
        for (int i = 0; i < count; ++i) {
            QString name = u"f-%1.txt"_s.arg(i);
            writeFile(small() + u"/alt/"_s + name, "alt");
            writeFile(victim() + u'/' + name, "opfer");
            listed.append(u"alt/"_s + name);
        }
        makeLink(victim(), small() + u"/weg"_s);
        addToManifest(small(), listed);
        std::atomic<bool> running = true;
        QByteArray a = QFile::encodeName(small() + u"/alt"_s), b = QFile::encodeName(small() + u"/weg"_s);
        std::thread swapper([&] {
            while (running)
                ::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
        });
        CliResult run = toolbox({u"mirror"_s, small(), u"notizwerk"_s});
        running = false;
        swapper.join();
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(QDir(victim()).entryList({u"f-*"_s}, QDir::Files).size(), count);
        QDir(victim()).removeRecursively();
    }

    // An archive counts as unchanged only when it is the mirror's own checked copy: bytes changed
    // under its name, or an archive planted where the mirror has none, are fetched and checked
    // again.
    void plantedArchiveIsCheckedAgain_data() {
        QTest::addColumn<bool>("listed");
        QTest::newRow("changed bytes of a listed archive") << true;
        QTest::newRow("archive the mirror did not write") << false;
    }
    void plantedArchiveIsCheckedAgain() {
        QFETCH(bool, listed);
        QString folder = testEnvironment().root() + u"/spiegel-gepflanzt"_s;
        QDir(folder).removeRecursively();
        QString archive = folder + u"/Notizwerk-3.0.zip"_s;
        if (listed) {
            QCOMPARE(toolbox({u"mirror"_s, folder, u"notizwerk"_s}).status, 0);
            writeFile(archive, "kein Archiv");
        } else {
            // The source's own archive, planted: the digest fits, but the mirror did not check it.
            writeFile(archive, readAll(source + u"/Notizwerk-3.0.zip"_s));
        }
        CliResult run = toolbox({u"mirror"_s, folder, u"notizwerk"_s, u"--json"_s});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.entries().value(u"notizwerk"_s).value(u"outcome"_s).toString(), u"mirrored"_s);
        QCOMPARE(inconsistencies(folder), QStringList());
        QDir(folder).removeRecursively();
    }

    // Files and folders of other users are never trusted: a manifest or archive of another user,
    // a folder others can write without the sticky bit.
    void foreignOwnersAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("group");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("manifest of another user")
            << u".quenlor-mirror.json"_s << stranger << 0u << 0644 << u"gehört einem anderen Benutzer"_s;
        QTest::newRow("archive of another user") << u"Notizwerk-3.0.zip"_s << stranger << 0u << 0644
                                                 << u"gehört im Spiegel einem anderen Benutzer"_s;
        QTest::newRow("folder writable by everybody")
            << QString() << 0u << 0u << 0777 << u"anderen Benutzern"_s;
        QTest::newRow("folder writable by a group with others")
            << QString() << 0u << stranger << 0775 << u"anderen Benutzern"_s;
        QTest::newRow("subfolder writable by everybody")
            << u"data"_s << 0u << 0u << 0777 << u"anderen Benutzern"_s;
        QTest::newRow("sticky folder writable by everybody") << QString() << 0u << 0u << 01777 << QString();
    }
    void foreignOwnersAreRefused() {
        if (::geteuid() != 0)
            QSKIP("needs root to hand files to another user");
        QFETCH(QString, path);
        QFETCH(uint, owner);
        QFETCH(uint, group);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        makeSmallMirror();
        QString at = path.isEmpty() ? small() : small() + u'/' + path;
        QVERIFY(::chown(QFile::encodeName(at).constData(), owner, group) == 0);
        QVERIFY(::chmod(QFile::encodeName(at).constData(), mode_t(mode)) == 0);
        QByteArray feed = readAll(small() + u"/data/releases.json"_s);
        changeSourceRelease(u"notizwerk"_s, {{u"version"_s, u"3.0.1"_s}});
        CliResult run = toolbox({u"mirror"_s, small(), u"notizwerk"_s, u"--json"_s});
        changeSourceRelease(u"notizwerk"_s, {{u"version"_s, u"3.0"_s}});
        if (reason.isEmpty()) {
            QVERIFY2(run.status == 0, qPrintable(run.err));
            return;
        }
        QCOMPARE(run.status, 1);
        QString said = run.err + run.entries().value(u"notizwerk"_s).value(u"message"_s).toString();
        QVERIFY2(said.contains(reason), qPrintable(said));
        // A folder that cannot be used is refused before anything is fetched or reported.
        if (owner != stranger)
            QVERIFY2(run.entries().isEmpty(), qPrintable(run.out));
        // What belongs to the other user is left as it was.
        struct stat info {};
        QVERIFY(::lstat(QFile::encodeName(at).constData(), &info) == 0);
        QCOMPARE(uint(info.st_uid), owner);
        if (owner == stranger)
            QVERIFY(QFileInfo::exists(at));
        else
            QCOMPARE(readAll(small() + u"/data/releases.json"_s), feed);
    }

    // Two users of one group folder (setgid, group-writable): each may keep a mirror there, but
    // neither runs a mirror into the other's folder, nor into the shared folder itself.
    void anotherUsersMirrorIsRefused() {
        if (::geteuid() != 0)
            QSKIP("needs root to run the command as other users (setpriv)");
        constexpr uint group = 47100, first = 47120, second = 47121;
        // Other users pass through the test's own folder to theirs.
        QVERIFY(::chmod(QFile::encodeName(testEnvironment().root()).constData(), 0711) == 0);
        auto restore =
            qScopeGuard([] { ::chmod(QFile::encodeName(testEnvironment().root()).constData(), 0700); });
        QString shared = testEnvironment().root() + u"/geteilt"_s;
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chown(QFile::encodeName(shared).constData(), 0, group) == 0);
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 02775) == 0);
        auto as = [&](uint user, const QStringList &arguments) {
            QString home = testEnvironment().root() + u"/home-"_s + QString::number(user);
            if (!QFileInfo::exists(home)) {
                QDir().mkpath(home);
                ::chown(QFile::encodeName(home).constData(), user, user);
            }
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"HOME"_s, home);
            env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
            env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
            env.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
            env.insert(u"TMPDIR"_s, home);
            env.remove(u"XDG_RUNTIME_DIR"_s);
            QProcess process;
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(home);
            process.start(u"setpriv"_s, QStringList{u"--reuid=%1"_s.arg(user), u"--regid=%1"_s.arg(user),
                                                    u"--groups=%1"_s.arg(group), u"--"_s,
                                                    qEnvironmentVariable("TOOLBOX_CLI")} +
                                            arguments);
            process.waitForFinished(120000);
            return resultOf(process);
        };
        QString url = u"http://127.0.0.1:%1/"_s.arg(sourcePort);
        for (uint user : {first, second})
            QCOMPARE(as(user, {u"config"_s, u"sourceURL"_s, url}).status, 0);
        QString own = shared + u"/spiegel-a"_s;
        CliResult made = as(first, {u"mirror"_s, own, u"notizwerk"_s});
        QVERIFY2(made.status == 0, qPrintable(made.err));
        QCOMPARE(inconsistencies(own), QStringList());
        QByteArray feed = readAll(own + u"/data/releases.json"_s);
        for (const QString &folder : {own, shared}) {
            CliResult refused = as(second, {u"mirror"_s, folder, u"notizwerk"_s});
            QCOMPARE(refused.status, 1);
            QVERIFY2(refused.err.contains(u"kann von anderen Benutzern geändert werden"_s),
                     qPrintable(refused.err));
        }
        QCOMPARE(readAll(own + u"/data/releases.json"_s), feed);
        QDir(shared).removeRecursively();
    }
};

TOOLBOX_TEST_MAIN(MirrorTest)
#include "tst_mirror.moc"
