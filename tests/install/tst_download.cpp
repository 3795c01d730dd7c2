#include "install/Download.h"
#include "install/PartialDownloads.h"
#include "platform/Sha256.h"
#include "store/ToolboxStore.h"
#include "support/FixtureServer.h"
#include "support/StoreProbe.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
QByteArray archiveBytes(qint64 size, char seed = 'a') {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7 + i / 251) % 23);
    return bytes;
}

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How a download ended: its German failure, and whether the caller may resume at once.
struct Ending {
    std::optional<QString> failure;
    bool retryNow = false;
};

QCoro::Task<Ending> endingOf(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (const DownloadInterrupted &error) {
        co_return Ending{userFacingDescription(error), error.retryNow};
    } catch (const std::exception &error) {
        co_return Ending{userFacingDescription(error), false};
    }
    co_return Ending{};
}

// A loopback port that nobody listens on.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}
} // namespace

// Downloads against the fixture server: resuming from a partial file, the size and speed bounds,
// and copies from a local folder.
class DownloadTest : public QObject {
    Q_OBJECT

    NetworkPool network;
    std::unique_ptr<FixtureServer> server;
    QString file;
    QList<std::pair<qint64, qint64>> progress;
    // Short windows so that the time limits show within a test; the rates stay the real ones.
    static constexpr Download::Limits testLimits{.idleTimeout = 1500ms,
                                                 .speedWindow = 300ms,
                                                 .minimumBytesPerSecond = 1024,
                                                 .maximumBytes = 1024 * 1024};
    Download::Limits limits = testLimits;

    // The digest the download computed as the bytes came, when one answer brought the whole file.
    QByteArray digest;

    std::optional<QString> download(const QUrl &url) {
        progress.clear();
        digest.clear();
        Download::Callbacks callbacks{
            .progress =
                [this](qint64 received, qint64 total) {
                    progress.append({received, total});
                },
            .wholeFileDigest = [this](const QByteArray &sha256) { digest = sha256; }};
        return waitForTask(failureOf(Download::toFile(&network, url, file, limits, callbacks)));
    }

    const FixtureServer::Request &lastRequest() const { return server->received().constLast(); }

private Q_SLOTS:
    void init() {
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        file = testEnvironment().temp() + u"/partial.zip"_s;
        limits = testLimits;
    }

    void resumeAfterDrop_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<bool>("rangeAsked");
        // A server that keeps ranges continues the file.
        QTest::newRow("ranges") << u"ranges"_s << 206 << true;
        // Last-Modified stands in when there is no ETag.
        QTest::newRow("date only") << u"date"_s << 206 << true;
        // A server without ranges sends the whole file again, which replaces the partial one.
        QTest::newRow("no ranges") << u"plain"_s << 200 << true;
        // The file changed on the server: If-Range no longer matches and the new file comes whole.
        QTest::newRow("changed") << u"changed"_s << 200 << true;
        // A weak ETag and no date: nothing to resume safely with, so nothing is asked.
        QTest::newRow("weak validator") << u"weak"_s << 200 << false;
    }
    void resumeAfterDrop() {
        QFETCH(QString, server);
        QFETCH(int, secondStatus);
        QFETCH(bool, rangeAsked);
        const qint64 size = 200000;
        QByteArray body = archiveBytes(size);
        FixtureServer::Reply reply{
            .body = body, .dropAfter = size / 2, .drops = 1, .ranges = server != u"plain"_s};
        if (server == u"date"_s)
            reply.headers = {{"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}};
        else if (server == u"weak"_s)
            reply.headers = {{"ETag", "W/\"v1\""}};
        else
            reply.headers = {{"ETag", "\"v1\""}};
        this->server->route(u"/a.zip"_s, reply);

        std::optional<QString> dropped = download(this->server->url(u"/a.zip"_s));
        QVERIFY2(dropped && dropped->startsWith(u"Der Server hat die Verbindung unerwartet beendet"_s),
                 qPrintable(dropped.value_or(QString())));
        QCOMPARE(QFile(file).size(), size / 2);

        if (server == u"changed"_s) {
            body = archiveBytes(size, 'k');
            reply.body = body;
            reply.drops = 0;
            reply.headers = {{"ETag", "\"v2\""}};
            this->server->route(u"/a.zip"_s, reply);
        }
        QCOMPARE(download(this->server->url(u"/a.zip"_s)), std::nullopt);
        QCOMPARE(contents(file), body);
        QCOMPARE(lastRequest().headers.contains("range"), rangeAsked);
        if (rangeAsked) {
            QCOMPARE(lastRequest().headers.value("range"), "bytes=100000-");
            QVERIFY(!lastRequest().headers.value("if-range").isEmpty());
        }
        // What the last answer carried: the rest after a range, the whole file otherwise. (The
        // network library may on its own repeat a dropped request once; that answer is thrown
        // away and not counted here.)
        qint64 sent = lastRequest().sent;
        // Only a whole answer is hashed on the way; a continued file is read again by the caller.
        QCOMPARE(digest, secondStatus == 206 ? QByteArray() : Sha256::ofFile(file));
        if (secondStatus == 206) {
            QCOMPARE(sent, size - size / 2);
            // Progress goes on from what was there.
            QVERIFY(progress.first().first > size / 2);
            QCOMPARE(progress.last(), std::pair(size, size));
        } else {
            QCOMPARE(sent, size);
        }
    }

    void rangeBeyondTheEndStartsOver() {
        QByteArray body = archiveBytes(5000);
        server->route(u"/a.zip"_s,
                      FixtureServer::Reply{.body = body, .headers = {{"ETag", "\"v1\""}}, .ranges = true});
        writeFile(file, archiveBytes(8000));
        writeFile(Download::validatorPath(file), "\"v1\"");
        QCOMPARE(download(server->url(u"/a.zip"_s)), std::nullopt);
        QCOMPARE(contents(file), body);
        QCOMPARE(server->hits(u"/a.zip"_s), 2); // 416, then the whole file
    }

    void bounds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");
        // Nothing beyond the announced length reaches the file: the network library ends the answer
        // there, and the archive's digest then fails. What a client cannot see cannot fail here.
        QTest::newRow("longer than its length") << u"longer"_s << QString();
        QTest::newRow("no length, beyond the cap")
            << u"unbounded"_s << u"Download fehlgeschlagen: Die Datei ist zu groß."_s;
        QTest::newRow("no length, within the cap") << u"bounded"_s << QString();
        // A length beyond every bound fails at once, before a byte is written.
        QTest::newRow("10 TB announced")
            << u"huge"_s
            << u"Download fehlgeschlagen: Der Server kündigt 10 TB an, mehr als die Datei haben kann."_s;
        QTest::newRow("more announced than the feed's size")
            << u"announced beyond size"_s
            << u"Download fehlgeschlagen: Der Server kündigt 100 KB an, mehr als die Datei haben kann."_s;
        QTest::newRow("no length, beyond the feed's size")
            << u"beyond size"_s
            << u"Download fehlgeschlagen: Die Datei ist größer als im Katalog angegeben."_s;
        QTest::newRow("within the feed's size") << u"within size"_s << QString();
        QTest::newRow("no room left")
            << u"full disk"_s << u"Download fehlgeschlagen: Auf dem Datenträger ist nicht genug Platz frei"_s;
        QTest::newRow("crawling") << u"crawling"_s
                                  << u"Der Download ist zu langsam (weniger als 1 KB/s) (127.0.0.1:"_s;
        QTest::newRow("slow but moving") << u"moving"_s << QString();
        // Before the first byte only the idle limit counts, with its own words.
        QTest::newRow("silent server")
            << u"silent"_s
            << u"Zeitüberschreitung: Der Server hat 2 Sekunden lang keine Daten gesendet (127.0.0.1:"_s;
    }
    void bounds() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        limits.maximumBytes = 64 * 1024;
        FixtureServer::Reply reply{.body = archiveBytes(100000)};
        if (kind == u"longer"_s)
            reply.declaredLength = 30000;
        else if (kind == u"unbounded"_s)
            reply.omitLength = true;
        else if (kind == u"bounded"_s)
            reply = {.body = archiveBytes(60000), .omitLength = true};
        else if (kind == u"huge"_s)
            reply.declaredLength = 10'000'000'000'000;
        else if (kind == u"announced beyond size"_s || kind == u"within size"_s)
            limits.expectedAtMost = kind == u"within size"_s ? 100000 : 99999;
        else if (kind == u"beyond size"_s) {
            reply = {.body = archiveBytes(60000), .omitLength = true};
            limits.expectedAtMost = 50000;
        } else if (kind == u"full disk"_s) {
            reply = {.body = archiveBytes(30000)};
            limits.freeSpaceReserve = std::numeric_limits<qint64>::max() / 2;
        } else if (kind == u"crawling"_s)
            reply = {.body = archiveBytes(4000), .trickleBytes = 16, .trickleMs = 50};
        else if (kind == u"moving"_s)
            reply = {.body = archiveBytes(40000), .trickleBytes = 4096, .trickleMs = 50};
        else if (kind == u"silent"_s)
            reply.delayMs = 4000;
        if (kind == u"within size"_s || kind == u"announced beyond size"_s)
            limits.maximumBytes = 8 * 1024 * 1024;
        server->route(u"/a.zip"_s, reply);
        auto result = download(server->url(u"/a.zip"_s));
        QVERIFY2(result.value_or(QString()).startsWith(failure) && result.has_value() == !failure.isEmpty(),
                 qPrintable(result.value_or(u"(kein Fehler)"_s)));
        if (kind == u"longer"_s) // nothing beyond the announced length reaches the file
            QCOMPARE(contents(file), reply.body.left(30000));
        if (failure.isEmpty() && kind != u"longer"_s)
            QCOMPARE(contents(file), reply.body);
        if (kind == u"unbounded"_s || kind == u"huge"_s || kind == u"beyond size"_s || kind == u"full disk"_s)
            QVERIFY(!QFile::exists(file));
    }

    // Failures that resuming cannot fix end the download at once; the others may be resumed.
    void whatAResumeCanFix_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("retryNow");
        // SERVER stands for the address asked.
        QTest::newRow("refused") << u"refused"_s << u"Der Server hat die Verbindung abgelehnt (SERVER)."_s
                                 << false;
        QTest::newRow("no secure connection")
            << u"tls"_s << u"Es konnte keine sichere Verbindung zum Server hergestellt werden (SERVER)."_s
            << false;
        QTest::newRow("HTTP 404") << u"404"_s << u"Download fehlgeschlagen (HTTP 404)."_s << false;
        QTest::newRow("nothing before the idle limit")
            << u"silent"_s
            << u"Zeitüberschreitung: Der Server hat 2 Sekunden lang keine Daten gesendet (SERVER)."_s
            << false;
        QTest::newRow("stalled after data")
            << u"stall"_s
            << u"Zeitüberschreitung: Der Server hat 2 Sekunden lang keine Daten gesendet (SERVER)."_s << true;
        QTest::newRow("dropped") << u"drop"_s
                                 << u"Der Server hat die Verbindung unerwartet beendet (SERVER)."_s << true;
    }
    void whatAResumeCanFix() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        QFETCH(bool, retryNow);
        QUrl url = server->url(u"/a.zip"_s);
        if (kind == u"refused"_s)
            url = QUrl(u"http://127.0.0.1:%1/a.zip"_s.arg(closedPort()));
        // A server that answers the TLS greeting with plain text.
        QTcpServer plain;
        if (kind == u"tls"_s) {
            QVERIFY(plain.listen(QHostAddress::LocalHost));
            connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
                while (QTcpSocket *socket = plain.nextPendingConnection())
                    socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            });
            url = QUrl(u"https://127.0.0.1:%1/a.zip"_s.arg(plain.serverPort()));
        } else if (kind == u"404"_s)
            server->route(u"/a.zip"_s, "fehlt", 404);
        else if (kind == u"silent"_s)
            server->route(u"/a.zip"_s, FixtureServer::Reply{.body = archiveBytes(1000), .delayMs = 4000});
        else if (kind == u"stall"_s) {
            limits.speedWindow = 20s; // only the idle limit speaks here
            server->route(u"/a.zip"_s, FixtureServer::Reply{.body = archiveBytes(100000), .stall = true});
        } else
            server->route(u"/a.zip"_s,
                          FixtureServer::Reply{.body = archiveBytes(100000), .dropAfter = 50000});
        Ending ending = waitForTask(endingOf(Download::toFile(&network, url, file, limits, {})));
        failure.replace(u"SERVER"_s, url.host() + u':' + QString::number(url.port()));
        QCOMPARE(ending.failure.value_or(u"(kein Fehler)"_s), failure);
        QCOMPARE(ending.retryNow, retryNow);
    }

    // Through the store: a server that never sends a byte is asked once, not resumed three times.
    void aSilentServerIsNotResumed() {
        server->route(u"/Viewer.zip"_s, FixtureServer::Reply{.body = archiveBytes(1000), .delayMs = 4000});
        Settings().setValue(u"sourceURL"_s, server->url(u"/"_s).toString());
        ToolboxStore store(ToolboxStore::Options{
            .startBackgroundTasks = false, .downloadLimits = {.idleTimeout = 300ms}, .resumeBackoff = 10ms});
        store.start();
        CatalogTool tool{u"viewer"_s, {}, std::nullopt, std::nullopt};
        tool.release.name = u"Viewer"_s;
        tool.release.version = u"1.0"_s;
        tool.release.file = u"Viewer.zip"_s;
        tool.release.sha256 = QString(64, u'a');
        StoreProbe::setTools(store, {tool});
        waitForTask(store.install(tool));
        QVERIFY(store.notice());
        QCOMPARE(
            store.notice()->text,
            u"Viewer: Zeitüberschreitung: Der Server hat 1 Sekunde lang keine Daten gesendet (%1)."_s.arg(
                server->url(u"/"_s).authority()));
        QCOMPARE(server->hits(u"/Viewer.zip"_s), 1);
    }

    // What a killed toolbox left in the partial folder stays only when a later attempt can continue it.
    void partialFilesThatCannotBeContinuedGoAtStart() {
        CatalogTool tool{u"viewer"_s, {}, std::nullopt, std::nullopt};
        tool.release.version = u"1.0"_s;
        tool.release.sha256 = QString(64, u'a');
        tool.release.size = u"1,0 MB"_s;
        QString path = PartialDownloads::pathFor(tool);
        auto plant = [&](qint64 size, bool validator, int minutesAgo, bool deltaPlan = false) {
            Download::discard(path);
            writeFile(path, QByteArray(size, 'x'));
            if (validator)
                writeFile(Download::validatorPath(path), "\"v1\"");
            if (deltaPlan)
                writeFile(Download::deltaStatePath(path), "{}");
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                                     QFileDevice::FileModificationTime));
        };
        plant(500000, true, 30);
        PartialDownloads::removeStale({tool});
        QVERIFY(QFile::exists(path)); // resumable
        plant(3'000'000, true, 30);
        PartialDownloads::removeStale({tool});
        QVERIFY(!QFile::exists(path)); // larger than the feed's size
        QVERIFY(!QFile::exists(Download::validatorPath(path)));
        plant(500000, false, 30);
        PartialDownloads::removeStale({tool});
        QVERIFY(!QFile::exists(path)); // no validator: nothing to continue
        plant(500000, false, 1);
        PartialDownloads::removeStale({tool});
        QVERIFY(QFile::exists(path)); // perhaps still being written by another toolbox process
        // A delta killed half way: its assembled file and its plan stay for the next process.
        plant(500000, false, 30, true);
        PartialDownloads::removeStale({tool});
        QVERIFY(QFile::exists(path));
        QVERIFY(QFile::exists(Download::deltaStatePath(path)));
        // Of a version no longer offered, the plan goes with its file.
        CatalogTool newer = tool;
        newer.release.version = u"1.1"_s;
        PartialDownloads::removeStale({newer});
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(Download::deltaStatePath(path)));
    }

    void sizeBounds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("atLeast");
        QTest::addColumn<qint64>("atMost");
        // The largest reading of the text, plus 1 % and 64 KiB.
        QTest::newRow("decimal comma") << u"9,2 MB"_s << qint64(9'250'000) << qint64(9'900'000 + 70000);
        QTest::newRow("no decimals") << u"4 MB"_s << qint64(4'500'000) << qint64(5'000'000);
        QTest::newRow("bytes") << u"123456"_s << qint64(123'456) << qint64(200'000);
        QTest::newRow("thousands or decimals") << u"1.234 KB"_s << qint64(1'234'000) << qint64(1'400'000);
        QTest::newRow("binary unit") << u"2 GiB"_s << qint64(2) << (qint64(1) << 32);
        QTest::newRow("no size") << u"groß"_s << qint64(-1) << qint64(-1);
    }
    void sizeBounds() {
        QFETCH(QString, text);
        QFETCH(qint64, atLeast);
        QFETCH(qint64, atMost);
        auto bound = Download::boundForSize(text);
        if (atLeast < 0) {
            QCOMPARE(bound, std::nullopt);
            return;
        }
        QVERIFY(bound);
        QVERIFY2(*bound >= atLeast && *bound <= atMost, qPrintable(QString::number(*bound)));
    }

    void localCopyShowsProgress() {
        limits.maximumBytes = 8 * 1024 * 1024;
        QString source = testEnvironment().root() + u"/mirror/a.zip"_s;
        QByteArray body = archiveBytes(3 * 1024 * 1024 + 17);
        writeFile(source, body);
        QCOMPARE(download(QUrl::fromLocalFile(source)).value_or(QString()), QString());
        QCOMPARE(contents(file), body);
        QVERIFY(progress.size() >= 4); // one report per piece of 1 MiB
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i].first >= progress[i - 1].first);
        QCOMPARE(progress.last(), std::pair(qint64(body.size()), qint64(body.size())));

        QCOMPARE(download(QUrl::fromLocalFile(source + u".missing"_s)),
                 std::optional(u"Die Datei „"_s + source + u".missing“ wurde nicht gefunden."_s));

        // A mirror's file is held to the feed's size like a server's answer.
        limits.expectedAtMost = body.size() - 1;
        QCOMPARE(download(QUrl::fromLocalFile(source)),
                 std::optional(u"Download fehlgeschlagen: Die Datei ist größer als im Katalog angegeben."_s));
        QVERIFY(!QFile::exists(file));
    }
};

TOOLBOX_TEST_MAIN(DownloadTest)
#include "tst_download.moc"
