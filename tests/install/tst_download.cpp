#include "install/Download.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"

#include <QFile>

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
    Download::Limits limits{.idleTimeout = 1500ms,
                            .speedWindow = 300ms,
                            .minimumBytesPerSecond = 1024,
                            .maximumBytesWithoutLength = 64 * 1024};

    std::optional<QString> download(const QUrl &url) {
        progress.clear();
        Download::Callbacks callbacks{.progress = [this](qint64 received, qint64 total) {
            progress.append({received, total});
        }};
        return QCoro::waitFor(failureOf(Download::toFile(&network, url, file, limits, callbacks)));
    }

    const FixtureServer::Request &lastRequest() const { return server->received().constLast(); }

private Q_SLOTS:
    void init() {
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        file = testEnvironment().temp() + u"/partial.zip"_s;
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

        QCOMPARE(download(this->server->url(u"/a.zip"_s)),
                 std::optional(u"Der Server hat die Verbindung unerwartet beendet."_s));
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
        QTest::newRow("longer than its length") << u"longer"_s << QString();
        QTest::newRow("no length, beyond the cap")
            << u"unbounded"_s << u"Download fehlgeschlagen: Die Datei ist zu groß."_s;
        QTest::newRow("no length, within the cap") << u"bounded"_s << QString();
        QTest::newRow("crawling") << u"crawling"_s << u"Der Download ist zu langsam (weniger als 1 KB/s)."_s;
        QTest::newRow("slow but moving") << u"moving"_s << QString();
    }
    void bounds() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        FixtureServer::Reply reply{.body = archiveBytes(100000)};
        if (kind == u"longer"_s)
            reply.declaredLength = 30000;
        else if (kind == u"unbounded"_s)
            reply.omitLength = true;
        else if (kind == u"bounded"_s)
            reply = {.body = archiveBytes(60000), .omitLength = true};
        else if (kind == u"crawling"_s)
            reply = {.body = archiveBytes(4000), .trickleBytes = 16, .trickleMs = 50};
        else if (kind == u"moving"_s)
            reply = {.body = archiveBytes(40000), .trickleBytes = 4096, .trickleMs = 50};
        server->route(u"/a.zip"_s, reply);
        auto result = download(server->url(u"/a.zip"_s));
        QCOMPARE(result.value_or(QString()), failure);
        if (kind == u"longer"_s) // nothing beyond the announced length reaches the file
            QCOMPARE(contents(file), reply.body.left(30000));
        if (failure.isEmpty() && kind != u"longer"_s)
            QCOMPARE(contents(file), reply.body);
        if (kind == u"unbounded"_s)
            QVERIFY(!QFile::exists(file));
    }

    void localCopyShowsProgress() {
        limits.maximumBytesWithoutLength = 8 * 1024 * 1024;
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
    }
};

TOOLBOX_TEST_MAIN(DownloadTest)
#include "tst_download.moc"
