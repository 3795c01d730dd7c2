// `mirror DIR`: made from the demo catalogue (signed for this build), served by nginx on loopback,
// installed and updated from; incremental; never switched to a feed whose archives are not all
// checked and in place, also when the run is killed.
#include "BuildConfig.h"
#include "install/Installer.h"
#include "support/LocalNginx.h"
#include "support/TestEnvironment.h"
#include "support/TestSigners.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {
struct Result {
    int status = -1;
    QString out;
    QString err;
    // The --json lines, by id.
    QMap<QString, QJsonObject> entries() const {
        QMap<QString, QJsonObject> found;
        for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
            QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            found.insert(object.value(u"id"_s).toString(), object);
        }
        return found;
    }
};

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

    Result toolbox(const QStringList &arguments) {
        QProcess process;
        process.start(qEnvironmentVariable("TOOLBOX_CLI"), arguments);
        process.waitForFinished(120000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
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
        QVERIFY2(nginx->start({{source, u"source"_s, u"location = /Klangraum-9.0.zip { limit_rate 30k; }"_s},
                               {mirror, u"mirror"_s, {}}}),
                 qPrintable(nginx->error()));
        sourcePort = nginx->port(0);
        mirrorPort = nginx->port(1);
        Result config = toolbox({u"config"_s, u"sourceURL"_s, u"http://127.0.0.1:%1/"_s.arg(sourcePort)});
        QVERIFY2(config.status == 0, qPrintable(config.err));
    }

    void cleanupTestCase() { nginx.reset(); }

    // The mirror is made, a second run transfers nothing, and a client installs and updates from
    // it through a real web server.
    void mirrorServesInstallsAndUpdates() {
        Result made = toolbox({u"mirror"_s, mirror, u"--json"_s});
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
        Result again = toolbox({u"mirror"_s, mirror, u"--json"_s});
        QVERIFY2(again.status == 0, qPrintable(again.err));
        for (const QJsonObject &entry : again.entries())
            QCOMPARE(entry.value(u"outcome"_s).toString(), u"unchanged"_s);
        QCOMPARE(archiveRequests(), before);

        // A client of the mirror: a new install and an update of an older copy.
        QVERIFY(toolbox({u"config"_s, u"sourceURL"_s, u"http://127.0.0.1:%1/"_s.arg(mirrorPort)}).status ==
                0);
        copyTree(QStringLiteral(DEMO_DIR "/preinstalled/Notizwerk.app"),
                 testEnvironment().systemApplications() + u"/Notizwerk.app"_s);
        Result installed = toolbox({u"install"_s, u"pixelwaage"_s, u"notizwerk"_s, u"--yes"_s, u"--json"_s});
        QVERIFY2(installed.status == 0, qPrintable(installed.out + installed.err));
        QCOMPARE(installed.entries().value(u"pixelwaage"_s).value(u"outcome"_s).toString(), u"installed"_s);
        QCOMPARE(installed.entries().value(u"notizwerk"_s).value(u"outcome"_s).toString(), u"updated"_s);
        QVERIFY(readAll(nginx->accessLog(1)).contains("Pixelwaage"));
        QVERIFY(toolbox({u"config"_s, u"sourceURL"_s, u"http://127.0.0.1:%1/"_s.arg(sourcePort)}).status ==
                0);
    }

    // A new release whose archive fails its checks is not kept, and the mirror stays as it was.
    void badArchiveKeepsTheOldMirror_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("wrong digest") << u"digest"_s;
        QTest::newRow("not signed by the maker") << u"signature"_s;
    }
    void badArchiveKeepsTheOldMirror() {
        QFETCH(QString, fault);
        QByteArray feed = readAll(mirror + u"/data/releases.json"_s);
        QVERIFY(!feed.isEmpty());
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
        Result run = toolbox({u"mirror"_s, mirror, u"--json"_s});
        writeFile(source + u"/data/releases.json"_s, original);
        QFile::remove(source + u"/Textlupe-9.0.zip"_s);
        QCOMPARE(run.status, 1);
        QCOMPARE(run.entries().value(u"textlupe"_s).value(u"outcome"_s).toString(), u"failed"_s);
        QVERIFY(!QFileInfo::exists(mirror + u"/Textlupe-9.0.zip"_s));
        QCOMPARE(readAll(mirror + u"/data/releases.json"_s), feed);
        QCOMPARE(inconsistencies(mirror), QStringList());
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

        Result finished = toolbox({u"mirror"_s, mirror, u"--json"_s});
        QVERIFY2(finished.status == 0, qPrintable(finished.err));
        QCOMPARE(finished.entries().value(u"klangraum"_s).value(u"to"_s).toString(), u"9.0"_s);
        QCOMPARE(inconsistencies(mirror), QStringList());
        QVERIFY(QFileInfo::exists(mirror + u"/Klangraum-9.0.zip"_s));
        QVERIFY(!QFileInfo::exists(mirror + u"/Klangraum-1.8.zip"_s));
        QVERIFY(QFileInfo::exists(mirror + u"/LIESMICH.txt"_s));
        QDirIterator leftovers(mirror, {u"*.quenlor-tmp"_s}, QDir::Files | QDir::Hidden,
                               QDirIterator::Subdirectories);
        QVERIFY(!leftovers.hasNext());
    }

    // Feed text never reaches a path outside the mirror.
    void hostileFileNamesStayInside() {
        changeSourceRelease(u"zeitfenster"_s, {{u"file"_s, u"../../ausserhalb.zip"_s}});
        Result run = toolbox({u"mirror"_s, mirror, u"zeitfenster"_s, u"--json"_s});
        QCOMPARE(run.entries().value(u"zeitfenster"_s).value(u"outcome"_s).toString(), u"skipped"_s);
        QVERIFY(!QFileInfo::exists(testEnvironment().root() + u"/ausserhalb.zip"_s));
        QVERIFY(!QFileInfo::exists(mirror + u"/../ausserhalb.zip"_s));
    }
};

TOOLBOX_TEST_MAIN(MirrorTest)
#include "tst_mirror.moc"
