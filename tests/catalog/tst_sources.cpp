/*
 * Runs the catalog's parsers and loaders against XML and JSON made up in place, and compares the
 * fields that come out. Ahead of every test function and data row, init resets the test
 * environment, starts a new FixtureServer and points two environment variables at it, so a test
 * registers its routes first and then waits for a load. The small builders at the top make the
 * answer bodies, and BarrierServer replaces FixtureServer where the number of simultaneous
 * requests is measured. The parser tests need no route: each is a table of inputs and expected
 * texts with a short function that checks one row.
 */
#include "catalog/AppcastInfo.h"
#include "catalog/Sources.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// Declares the qtb prefix on the root element, so the rows can use it in their items without
// declaring it themselves. With empty items the result is still a well-formed feed with a channel
// but no item.
QByteArray feedWithItems(const QByteArray &items) {
    return R"(<?xml version="1.0" encoding="utf-8"?><rss version="2.0" xmlns:qtb="https://quenlor.de/xml-namespaces/feed"><channel><title>T</title><description>Kanal</description>)" +
           items + "</channel></rss>";
}

// QJsonDocument takes an array or an object at its root, so other values go through toObject() and
// come out as an empty object.
QByteArray json(const QJsonValue &value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson()
                           : QJsonDocument(value.toObject()).toJson();
}

// The size is the same for each asset, so a row that expects a size expects "12,3 MB" (12300000
// bytes in decimal megabytes).
QJsonObject asset(const QString &name, const QString &digest = QString()) {
    QJsonObject object{{u"name"_s, name},
                       {u"browser_download_url"_s, QString(u"https://dl.example/"_s + name)},
                       {u"size"_s, 12300000}};
    // Without a digest the key is left out altogether, not sent as an empty string.
    if (!digest.isEmpty())
        object.insert(u"digest"_s, digest);
    return object;
}

// Holds just the fields an app entry needs to be accepted. Size, description, dates and the like
// are inserted by the tests that check them.
QJsonObject storeItem(qint64 id, const QString &name, const QString &kind = u"mac-software"_s) {
    return {{u"wrapperType"_s, u"software"_s},
            {u"kind"_s, kind},
            {u"trackId"_s, id},
            {u"trackName"_s, name},
            {u"version"_s, u"1.0"_s}};
}

// Sixty-four hex digits, the length of a SHA-256 digest. Rows put "sha256:" in front in the asset
// and expect the bare digits back.
const QString hex64 = QString(64, u'a');

// Holds every request until `barrier` of them wait at once, or until none came for a moment, and
// then answers all that wait; counts the most that waited at once. A client that asks for fewer
// at a time than the barrier still gets its answers, a moment late.
class BarrierServer : public QObject {
public:
    // Listens on a port the system picks, so url() is meaningful after construction. The server,
    // its sockets and the timer work through signals, so an event loop must run while a client
    // waits.
    BarrierServer(int barrier, QByteArray body) : barrier(barrier), body(std::move(body)) {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Takes connections until nextPendingConnection() returns null, so several that
            // arrived together are all hooked up.
            while (QTcpSocket *socket = server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
        // Each start() on a running single-shot timer begins the 150 ms anew, so it fires once no
        // request has come for that long, not 150 ms after the first.
        quiet.setSingleShot(true);
        quiet.setInterval(150);
        connect(&quiet, &QTimer::timeout, this, &BarrierServer::answerAll);
    }
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/"_s.arg(server.serverPort())); }
    // The peak over the server's whole life; it is never lowered when requests are answered.
    int most = 0;

private:
    // A request may arrive in several pieces, so the bytes are gathered per socket until the blank
    // line that ends the headers. Requests are expected to have no body, and their path is not
    // looked at.
    void read(QTcpSocket *socket) {
        QByteArray &request = partial[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        // Empties the buffer but keeps the socket's entry, so a further request on the same
        // connection starts from nothing and is counted again.
        request.clear();
        waiting.append(socket);
        most = std::max(most, int(waiting.size()));
        // With a barrier of 300 and a client that sends at most 64 at a time, this branch is not
        // reached and the timer releases each batch. When the barrier is met, the timer may still
        // be running from an earlier request; if nothing waits when it fires, answerAll() has
        // nothing to write.
        if (waiting.size() >= barrier)
            answerAll();
        else
            quiet.start();
    }
    void answerAll() {
        // The exchange leaves the waiting list empty before the first answer goes out, so the
        // requests that follow are counted as a new batch. Content-Length tells the client where
        // the body ends, since the connection is not closed.
        for (QTcpSocket *socket : std::exchange(waiting, {}))
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer server;
    int barrier;
    QByteArray body;
    QList<QTcpSocket *> waiting;
    QHash<QTcpSocket *, QByteArray> partial;
    QTimer quiet;
};
} // namespace

class SourcesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FixtureServer> server;
    // Lives as long as the test object and is shared by all its tests, while the server is
    // replaced before each. Fetchers hold a pointer to it, so it must outlive them.
    NetworkPool network;

    // Makes a new fetcher per call, with a two-second time-out and without a response cache being
    // passed. Tests that need a deadline or a cache build their own.
    Fetcher fetcher() { return Fetcher(&network, std::chrono::milliseconds(2000)); }

    // The status applies to the latest release alone; the repository itself is still answered
    // normally. That lets a test fail one of the two requests a tool needs. The description comes
    // back as the tool's tagline.
    void routeRepository(const QString &repo, const QJsonObject &latest, int releaseStatus = 200) {
        server->route(u"/repos/"_s + repo,
                      json(QJsonObject{{u"html_url"_s, QString(u"https://github.com/"_s + repo)},
                                       {u"description"_s, u"Karten"_s}}));
        server->route(u"/repos/"_s + repo + u"/releases/latest"_s, json(latest), releaseStatus);
    }

private Q_SLOTS:
    // The server must exist before the variables are set, because its address goes into them. They
    // are set anew each time since every run has its own server.
    void init() {
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        qputenv("TOOLBOX_GITHUB_API_URL", server->url().toString().toUtf8());
        qputenv("TOOLBOX_APPSTORE_LOOKUP_URL", server->url(u"/lookup"_s).toString().toUtf8());
    }

    // An empty string in a text column means that the field is expected to be missing; result says
    // whether parse() gives anything at all.
    void appcastParsing_data() {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("notesURL");
        QTest::addColumn<bool>("result");
        QTest::newRow("enclosure attributes")
            << QByteArray(
                   R"(<item><enclosure url="x" qtb:version="42" qtb:shortVersionString="1.2"/></item>)")
            << u"42"_s << u"1.2"_s << QString() << QString() << true;
        // The qtb:version element beats the enclosure's attribute, here and in the next row with
        // the order reversed. The spaces around 43 are trimmed.
        QTest::newRow("element wins after")
            << QByteArray(R"(<item><enclosure qtb:version="42"/><qtb:version> 43 </qtb:version></item>)")
            << u"43"_s << QString() << QString() << QString() << true;
        QTest::newRow("element wins before")
            << QByteArray(R"(<item><qtb:version>43</qtb:version><enclosure qtb:version="42"/></item>)")
            << u"43"_s << QString() << QString() << QString() << true;
        // Real feeds list items in any order and carry pre-releases in a channel: of the items
        // without one, the highest build (compared as numbers) wins.
        QTest::newRow("newest first")
            << QByteArray(
                   R"(<item><qtb:version>2</qtb:version><description>Zwei</description></item><item><qtb:version>1</qtb:version></item>)")
            << u"2"_s << QString() << u"Zwei"_s << QString() << true;
        // Compared as text, "9" would beat "10". The notes must come from the winning item too,
        // not from the first one.
        QTest::newRow("oldest first")
            << QByteArray(
                   R"(<item><qtb:version>9</qtb:version></item><item><qtb:version>10</qtb:version><description>Zehn</description></item>)")
            << u"10"_s << QString() << u"Zehn"_s << QString() << true;
        // Versions are compared part by part: 1.11 beats 1.10, and both beat 1.9.5 because 11 and
        // 10 are greater than 9. The winner stands third of four, so neither the first nor the
        // last item would pass.
        QTest::newRow("unsorted")
            << QByteArray(
                   R"(<item><qtb:version>1.10</qtb:version></item><item><qtb:version>1.9.5</qtb:version></item>)"
                   R"(<item><qtb:version>1.11</qtb:version><qtb:shortVersionString>1.11</qtb:shortVersionString></item>)"
                   R"(<item><qtb:version>1.2</qtb:version></item>)")
            << u"1.11"_s << u"1.11"_s << QString() << QString() << true;
        // Build 300 is out because it is in a channel. A channel of blanks counts as none, so 250
        // stays in and beats 240.
        QTest::newRow("beta channel first")
            << QByteArray(R"(<item><qtb:version>300</qtb:version><qtb:channel>beta</qtb:channel></item>)"
                          R"(<item><qtb:version>250</qtb:version><qtb:channel> </qtb:channel></item>)"
                          R"(<item><qtb:version>240</qtb:version></item>)")
            << u"250"_s << QString() << QString() << QString() << true;
        // With every item in a channel there is nothing to fall back on, and the whole result is
        // empty.
        QTest::newRow("only pre-releases")
            << QByteArray(R"(<item><qtb:version>300</qtb:version><qtb:channel>beta</qtb:channel></item>)")
            << QString() << QString() << QString() << QString() << false;
        // A build given as an attribute takes part in the comparison like one given as an element:
        // 7 beats 5.
        QTest::newRow("build in the enclosure of a later item")
            << QByteArray(
                   R"(<item><qtb:version>5</qtb:version></item><item><enclosure qtb:version="7"/></item>)")
            << u"7"_s << QString() << QString() << QString() << true;
        // The German link wins over the unlabelled one, although that one and the English one come
        // earlier and a French one follows.
        QTest::newRow("localized notes links")
            << QByteArray(
                   "<item><qtb:version>5</qtb:version>"
                   "<qtb:releaseNotesLink xml:lang=\"en\">https://x.de/en</qtb:releaseNotesLink>"
                   "<qtb:releaseNotesLink>https://x.de/n</qtb:releaseNotesLink>"
                   "<qtb:releaseNotesLink xml:lang=\"de\">https://x.de/de</qtb:releaseNotesLink>"
                   "<qtb:releaseNotesLink xml:lang=\"fr\">https://x.de/fr</qtb:releaseNotesLink></item>")
            << u"5"_s << QString() << QString() << u"https://x.de/de"_s << true;
        // The CDATA text carries the source's indentation and lines of mere spaces. Both vanish,
        // and the list item becomes a bullet line directly below the paragraph.
        QTest::newRow("lines of spaces in the notes")
            << QByteArray("<item><qtb:version>5</qtb:version><description><![CDATA[\n    <p>Neu</p>\n    \n  "
                          "\n    <ul>\n      <li>A</li>\n    </ul>\n  ]]></description></item>")
            << u"5"_s << QString() << u"Neu\n• A"_s << QString() << true;
        // Notes alone do not make a usable entry: without a build there is no result.
        QTest::newRow("no build") << QByteArray(R"(<item><description>Nur Text</description></item>)")
                                  << QString() << QString() << QString() << QString() << false;
        QTest::newRow("no item") << QByteArray() << QString() << QString() << QString() << QString() << false;
        QTest::newRow("cdata list")
            << QByteArray("<item><qtb:version>5</qtb:version><description><![CDATA[<ul><li>A</li><li>B</li></"
                          "ul>]]></description></item>")
            << u"5"_s << QString() << u"• A\n• B"_s << QString() << true;
        // Here the tags are real XML children of the description, not CDATA. Nothing readable is
        // left, so the notes are missing, but the build still counts.
        QTest::newRow("tags only")
            << QByteArray("<item><qtb:version>5</qtb:version><description><p> </p><br/></description></item>")
            << u"5"_s << QString() << QString() << QString() << true;
        // A link that is not http or https is dropped without giving up the item, as the build
        // shows. The next row treats a relative link the same way instead of resolving it.
        QTest::newRow("ftp link") << QByteArray(
                                         "<item><qtb:version>5</qtb:version><qtb:releaseNotesLink>ftp://x.de/"
                                         "n</qtb:releaseNotesLink></item>")
                                  << u"5"_s << QString() << QString() << QString() << true;
        QTest::newRow("relative link")
            << QByteArray("<item><qtb:version>5</qtb:version><qtb:releaseNotesLink>notes.html</"
                          "qtb:releaseNotesLink></item>")
            << u"5"_s << QString() << QString() << QString() << true;
        QTest::newRow("https link") << QByteArray("<item><qtb:version>5</qtb:version><qtb:releaseNotesLink> "
                                                  "https://x.de/n </qtb:releaseNotesLink></item>")
                                    << u"5"_s << QString() << QString() << u"https://x.de/n"_s << true;
        // The local name alone is not enough: a version under a prefix other than qtb gives no
        // build.
        QTest::newRow("other prefix ignored")
            << QByteArray(R"(<item><other:version>5</other:version></item>)") << QString() << QString()
            << QString() << QString() << false;
    }
    void appcastParsing() {
        QFETCH(QByteArray, items);
        QFETCH(QString, build);
        QFETCH(QString, shortVersion);
        QFETCH(QString, notes);
        QFETCH(QString, notesURL);
        QFETCH(bool, result);
        // parse() takes the whole feed as bytes, so the row's items are wrapped here.
        auto info = AppcastInfo::parse(feedWithItems(items));
        QCOMPARE(info.has_value(), result);
        if (!info)
            return;
        // value_or() folds a missing field and an empty one together, so the table cannot tell the
        // two apart.
        QCOMPARE(info->build.value_or(QString()), build);
        QCOMPARE(info->shortVersion.value_or(QString()), shortVersion);
        QCOMPARE(info->notes.value_or(QString()), notes);
        QCOMPARE(info->notesURL.value_or(QUrl()).toString(), notesURL);
    }

    void malformedFeedKeepsWhatCameBefore() {
        // The bare ampersand in the description is an XML error, and the closing tags are missing
        // as well. The build stands before both and must survive. The prefix is bound to another
        // namespace here than in feedWithItems, and the build is still read.
        QByteArray broken =
            R"(<rss xmlns:qtb="x"><channel><item><qtb:version>9</qtb:version><description>A & B</description>)";
        // The default-made value turns a missing result into a missing build, so the comparison
        // fails cleanly instead of reading an empty optional.
        QCOMPARE(AppcastInfo::parse(broken).value_or(AppcastInfo{}).build, std::optional(u"9"_s));
        // Cut off before a build was seen, so nothing is worth keeping.
        QCOMPARE(AppcastInfo::parse("<rss><channel><item><description>x</description"), std::nullopt);
    }

    // Covers the HTML side of the notes: block ends and breaks become single line breaks, list
    // items become bullets, and blank lines disappear entirely.
    void plainText_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs") << u"<p>Eins</p>\n\n<p>Zwei</p>"_s << u"Eins\nZwei"_s;
        QTest::newRow("capital BR") << u"a<BR>b<br />c"_s << u"a\nb\nc"_s;
        QTest::newRow("list item attributes") << u"<ul><li class=\"x\">A</li></ul>"_s << u"• A"_s;
        QTest::newRow("heading end") << u"<h2>Neu</h2>Text"_s << u"Neu\nText"_s;
        // The ampersand has to be decoded before the angle brackets: "&amp;lt;" becomes "&lt;" and
        // then "<". Tags must be stripped before any of this, or the resulting <b> would be taken
        // for a tag and lost.
        QTest::newRow("entities in order")
            << u"&amp;lt;b&amp;gt; &quot;x&quot; &#39;y&#39;&nbsp;z"_s << u"<b> \"x\" 'y' z"_s;
        QTest::newRow("blank lines with spaces") << u"a\n \t\n\nb"_s << u"a\nb"_s;
        // The blank lines hold a no-break space and a carriage return, which must count as white
        // space like ordinary blanks.
        QTest::newRow("several lines of blanks") << u"a\n   \n \u00a0 \r\n  \nb"_s << u"a\nb"_s;
        QTest::newRow("indented source") << u"<p>a</p>\n    <p>b</p>"_s << u"a\nb"_s;
        QTest::newRow("nothing left") << u"<p> </p>"_s << QString();
    }
    void plainText() {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(AppcastInfo::plainText(html).value_or(QString()), text);
    }

    // Covers the Markdown side, where marks are removed and list marks become bullets. Unlike
    // plainText, one blank line between paragraphs is kept.
    void markdownText_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        QTest::newRow("heading") << u"## Titel\nText"_s << u"Titel\nText"_s;
        // The white space after a heading mark goes with it, even when it is a line break, so no
        // empty first line remains.
        QTest::newRow("lone heading mark swallows break") << u"#\nText"_s << u"Text"_s;
        QTest::newRow("bold") << u"ganz **fett** hier"_s << u"ganz fett hier"_s;
        // The line starts with a star, but no blank follows it, so it must not turn into a bullet.
        QTest::newRow("bold line is no list item") << u"**Neu** und gut"_s << u"Neu und gut"_s;
        QTest::newRow("list marks") << u"Liste:\n- eins\n* zwei"_s << u"Liste:\n• eins\n• zwei"_s;
        // The blank line goes when a list follows; between two paragraphs, as in the last row, one
        // stays.
        QTest::newRow("blank line before list swallowed") << u"A\n\n- b"_s << u"A\n• b"_s;
        QTest::newRow("link") << u"Siehe [Seite](https://x.de/a)."_s << u"Siehe Seite."_s;
        QTest::newRow("white space only") << u" \n\t "_s << QString();
        QTest::newRow("lines of blanks between paragraphs")
            << u"Eins\n   \n\t\n   \nZwei"_s << u"Eins\n\nZwei"_s;
    }
    void markdownText() {
        QFETCH(QString, markdown);
        QFETCH(QString, text);
        QCOMPARE(AppcastInfo::markdownText(markdown).value_or(QString()), text);
    }

    // Each id is asked for as appcast/<id>.xml below the base address. A feed that answers 404 and
    // one without a build are both left out of the map, and neither spoils the feed that works.
    void appcastLoading() {
        server->route(u"/appcast/a.xml"_s, feedWithItems("<item><qtb:version>7</qtb:version></item>"));
        server->route(u"/appcast/b.xml"_s, "gone", 404);
        server->route(u"/appcast/c.xml"_s, feedWithItems("<item><description>x</description></item>"));
        auto map = waitForTask(loadAppcasts(fetcher(), server->url(u"/"_s), {u"a"_s, u"b"_s, u"c"_s}));
        QCOMPARE(map.keys(), QStringList{u"a"_s});
        QCOMPARE(map.value(u"a"_s).build, std::optional(u"7"_s));
    }

    // Update feeds are asked for side by side, not a few at a time: fifty slow ones wait on the
    // server together. A catalogue of hundreds still opens no more than a few dozen at once.
    void updateFeedsAreAskedForSideBySide_data() {
        // The number of feeds is also the server's barrier. The other two columns bound the peak
        // it may see.
        QTest::addColumn<int>("feeds");
        QTest::addColumn<int>("fewestAtOnce");
        QTest::addColumn<int>("mostAtOnce");
        // The peak cannot exceed 50 because there are no more feeds, so all of them must have
        // waited together.
        QTest::newRow("fifty feeds, all at once") << 50 << 50 << 50;
        // The barrier of 300 is out of reach for a bounded client, so batches are released by the
        // quiet timer. The peak must lie from 50 to 64.
        QTest::newRow("three hundred feeds, bounded") << 300 << 50 << 64;
    }
    void updateFeedsAreAskedForSideBySide() {
        QFETCH(int, feeds);
        QFETCH(int, fewestAtOnce);
        QFETCH(int, mostAtOnce);
        // Every path gets the same feed, so each id should end up in the map with a build.
        BarrierServer slow(feeds, feedWithItems("<item><qtb:version>7</qtb:version></item>"));
        QStringList ids;
        for (int i = 0; i < feeds; ++i)
            ids.append(u"app"_s + QString::number(i));
        auto map = waitForTask(loadAppcasts(fetcher(), slow.url(), ids));
        // The ids are distinct, so a smaller map means that a feed was lost on the way.
        QCOMPARE(map.size(), feeds);
        QVERIFY2(slow.most >= fewestAtOnce && slow.most <= mostAtOnce,
                 qPrintable(QString::number(slow.most)));
    }

    // Empty text in file, sha256 or size means that no such value is expected. The rows cover how
    // the tag becomes a version and which asset is picked.
    void gitHubEntries_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QJsonArray>("assets");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<QString>("size");
        QJsonArray none;
        // The first asset is for another system and the second is no zip. The third qualifies with
        // its extension in capitals.
        QTest::newRow("plain tag, mac zip with digest")
            << u"2.3.1"_s
            << QJsonArray{asset(u"Tool-windows.zip"_s), asset(u"Tool-mac.dmg"_s),
                          asset(u"Tool-macOS.ZIP"_s, u"sha256:"_s + hex64)}
            << u"2.3.1"_s << u"https://dl.example/Tool-macOS.ZIP"_s << hex64 << u"12,3 MB"_s;
        QTest::newRow("one v removed")
            << u"v2.3.1"_s << none << u"2.3.1"_s << QString() << QString() << QString();
        QTest::newRow("capital V stays")
            << u"V2.3.1"_s << none << u"V2.3.1"_s << QString() << QString() << QString();
        // Exactly one small v is taken off the front, so "vv2" keeps its second one.
        QTest::newRow("two v lose one") << u"vv2"_s << none << u"v2"_s << QString() << QString() << QString();
        // A zip whose name does not mention mac is passed over, and its size and digest go unused
        // too.
        QTest::newRow("no mac asset") << u"1"_s << QJsonArray{asset(u"Tool.zip"_s, u"sha256:"_s + hex64)}
                                      << u"1"_s << QString() << QString() << QString();
        QTest::newRow("Macintosh qualifies")
            << u"1"_s << QJsonArray{asset(u"Macintosh-Tool.zip"_s, u"sha256:ff"_s)} << u"1"_s
            << u"https://dl.example/Macintosh-Tool.zip"_s << u"ff"_s << u"12,3 MB"_s;
        // The first qualifying asset decides. It has no digest, so file and hash stay empty, and
        // the second asset is not tried in its place; the size is still taken from the first.
        QTest::newRow("first qualifying without digest")
            << u"1"_s << QJsonArray{asset(u"a-mac.zip"_s), asset(u"b-mac.zip"_s, u"sha256:"_s + hex64)}
            << u"1"_s << QString() << QString() << u"12,3 MB"_s;
        // A digest of another kind counts as none: the size stays, file and hash are empty.
        QTest::newRow("sha512 digest") << u"1"_s << QJsonArray{asset(u"a-mac.zip"_s, u"sha512:abc"_s)}
                                       << u"1"_s << QString() << QString() << u"12,3 MB"_s;
    }
    void gitHubEntries() {
        QFETCH(QString, tag);
        QFETCH(QJsonArray, assets);
        QFETCH(QString, version);
        QFETCH(QString, file);
        QFETCH(QString, sha256);
        QFETCH(QString, size);
        QJsonObject latest{{u"tag_name"_s, tag},
                           {u"assets"_s, assets},
                           {u"published_at"_s, u"2024-03-05T10:00:00Z"_s},
                           {u"body"_s, u"**Neu**"_s}};
        // loadGitHub asks for both repositories, so both need routes even though just the first
        // tool's fields are checked.
        routeRepository(u"quenlor/kartenwerk"_s, latest);
        routeRepository(u"quenlor/farbfinder"_s, latest);
        auto tools = waitForTask(loadGitHub(fetcher()));
        QVERIFY(tools);
        QCOMPARE(tools->size(), 2);
        // The order of the tools is fixed, with kartenwerk first, so the position can be relied on
        // here and in gitHubFailures.
        const CatalogTool &first = tools->first();
        QCOMPARE(first.id, u"kartenwerk"_s);
        QCOMPARE(first.release.version, version);
        QCOMPARE(first.release.file, file);
        QCOMPARE(first.release.sha256, sha256);
        QCOMPARE(first.release.size.value_or(QString()), size);
        // The time of day is cut off the publishing time.
        QCOMPARE(first.release.date, std::optional(u"2024-03-05"_s));
        QCOMPARE(first.release.tagline, std::optional(u"Karten"_s));
        QCOMPARE(first.release.notarized, std::optional(false));
        // The release body is kept as raw Markdown, with its stars.
        QCOMPARE(first.hosted->notes, std::optional(u"**Neu**"_s));
        QCOMPARE(first.hosted->pageURL, QUrl(u"https://github.com/quenlor/kartenwerk"_s));
    }

    // The repository's page goes to the browser: only an http or https address is taken.
    void gitHubPagesAreWebPages_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("taken");
        QTest::newRow("https") << u"https://github.com/quenlor/kartenwerk"_s << true;
        QTest::newRow("http") << u"http://github.example/kartenwerk"_s << true;
        QTest::newRow("file") << u"file:///home/u/.local/share/applications/x.desktop"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("another scheme") << u"ssh://github.com/quenlor/kartenwerk"_s << false;
        // The scheme is fine here, but three slashes leave the host empty, which must be enough to
        // refuse it.
        QTest::newRow("no host") << u"https:///etc/passwd"_s << false;
    }
    void gitHubPagesAreWebPages() {
        QFETCH(QString, page);
        QFETCH(bool, taken);
        QJsonObject latest{{u"tag_name"_s, u"1.0"_s}, {u"assets"_s, QJsonArray{}}};
        routeRepository(u"quenlor/kartenwerk"_s, latest);
        routeRepository(u"quenlor/farbfinder"_s, latest);
        // Replaces the repository route set above, so only the page address of this one tool
        // changes.
        server->route(u"/repos/quenlor/kartenwerk"_s, json(QJsonObject{{u"html_url"_s, page}}));
        auto tools = waitForTask(loadGitHub(fetcher()));
        QVERIFY(tools);
        bool found = false;
        for (const CatalogTool &tool : std::as_const(*tools)) {
            QVERIFY(tool.hosted);
            // Holds for each tool, also when the given page was refused: the tool stays and must
            // then carry some other web address. The prefix "http" covers https as well.
            QVERIFY2(tool.hosted->pageURL.scheme().startsWith(u"http"_s),
                     qPrintable(tool.hosted->pageURL.toString()));
            found = found || tool.hosted->pageURL == QUrl(page);
        }
        QCOMPARE(found, taken);
    }

    // A missing release is tolerated and a missing repository is not. The first half fails one
    // release with 500: that tool stays in the list with a dash as version and no file, date, size
    // or notes, but with its page.
    void gitHubFailures() {
        QJsonObject latest{{u"tag_name"_s, u"1.0"_s}, {u"assets"_s, QJsonArray{}}};
        routeRepository(u"quenlor/kartenwerk"_s, latest, 500);
        routeRepository(u"quenlor/farbfinder"_s, latest);
        auto tools = waitForTask(loadGitHub(fetcher()));
        QVERIFY(tools);
        const CatalogTool &fallback = tools->first();
        QCOMPARE(fallback.release.version, u"–"_s);
        QCOMPARE(fallback.release.file, QString());
        QCOMPARE(fallback.release.date, std::nullopt);
        QCOMPARE(fallback.release.size, std::nullopt);
        QCOMPARE(fallback.hosted->notes, std::nullopt);
        QCOMPARE(fallback.hosted->pageURL, QUrl(u"https://github.com/quenlor/kartenwerk"_s));
        QCOMPARE(tools->at(1).release.version, u"1.0"_s);

        // The same setup loaded a moment ago, so this failing repository alone turns the whole
        // load into no result, rather than dropping one tool.
        server->route(u"/repos/quenlor/farbfinder"_s, "down", 503);
        QCOMPARE(waitForTask(loadGitHub(fetcher())), std::nullopt);
    }

    void appStoreLookups() {
        // Complete apart from its wrapper type, so that is what keeps it out. The next object has
        // the right type but lacks a version.
        QJsonObject skipped{{u"wrapperType"_s, u"artist"_s},
                            {u"trackId"_s, 1},
                            {u"trackName"_s, u"A"_s},
                            {u"version"_s, u"1"_s}};
        QJsonObject noVersion{{u"wrapperType"_s, u"software"_s}, {u"trackId"_s, 2}, {u"trackName"_s, u"B"_s}};
        QJsonObject mac = storeItem(10, u"Foto Läufer"_s);
        // The summary is the first line with text: the leading breaks are skipped, U+2028 ends the
        // line, and its 120 letters are cut to 90.
        mac.insert(u"description"_s, QString(u"\n\r\n"_s + QString(120, u'x') + u"\u2028zweite"_s));
        // The size comes as text, and a leading plus sign is accepted.
        mac.insert(u"fileSizeBytes"_s, u"+42"_s);
        mac.insert(u"minimumOsVersion"_s, u"12.0"_s);
        mac.insert(u"artworkUrl512"_s, u"https://x.de/icon.png"_s);
        mac.insert(u"currentVersionReleaseDate"_s, u"2024-03-05T10:00:00Z"_s);
        // The kind "software" instead of "mac-software" marks an iPhone or iPad app.
        QJsonObject phone = storeItem(11, u"Taschenrechner"_s, u"software"_s);
        // This text is no plain number, so the size is missing while the app itself stays.
        phone.insert(u"fileSizeBytes"_s, u"12 MB"_s);
        // The route contains the query, so the two lookups, which differ in entity alone, can be
        // given different answers.
        QString query = u"/lookup?id=1592837465&entity=%1&country=de"_s;
        server->route(query.arg(u"macSoftware"_s),
                      json(QJsonObject{{u"results"_s, QJsonArray{skipped, noVersion, mac, mac}}}));
        // The Mac app comes again in the second answer and is dropped there because its id is
        // known. Duplicates within the first answer stay, which gives 2 + 1 apps.
        server->route(query.arg(u"software"_s), json(QJsonObject{{u"results"_s, QJsonArray{mac, phone}}}));

        auto apps = waitForTask(loadAppStore(fetcher()));
        QVERIFY(apps);
        QCOMPARE(apps->size(), 3); // both copies of the first answer, the phone app of the second
        const AppStoreApp &first = apps->first();
        QCOMPARE(first.summary, std::optional(QString(90, u'x')));
        QCOMPARE(first.sizeBytes, std::optional<qint64>(42));
        QVERIFY(first.isMac);
        QCOMPARE(apps->at(2).trackId, 11);
        QVERIFY(!apps->at(2).isMac);
        QCOMPARE(apps->at(2).sizeBytes, std::nullopt);

        CatalogTool macTool = first.asTool();
        // The id is made from the name: small letters, the blank removed and "ä" reduced to "a".
        QCOMPARE(macTool.id, u"fotolaufer"_s);
        QCOMPARE(macTool.release.minOS, std::optional(u"macOS 12.0 oder neuer"_s));
        QCOMPARE(macTool.release.date, std::optional(u"2024-03-05"_s));
        QCOMPARE(macTool.release.size, std::optional(u"42 Bytes"_s));
        // The argument is the major macOS version: 11 is below the required 12.0, so a reason is
        // given.
        QCOMPARE(macTool.unsupportedReason(11), std::optional(u"Benötigt macOS 12.0 oder neuer"_s));
        CatalogTool phoneTool = apps->at(2).asTool();
        QCOMPARE(phoneTool.release.minOS, std::nullopt);
        QCOMPARE(phoneTool.release.arch,
                 std::optional(u"iPhone-/iPad-App, läuft auf Macs mit Apple Silicon"_s));
        // Even version 99 yields a reason here, so for a phone app the reason does not hinge on
        // the system version.
        QCOMPARE(phoneTool.unsupportedReason(99),
                 std::optional(u"iPhone-/iPad-Apps benötigen einen Mac mit Apple Silicon"_s));
        QVERIFY(apps->at(2).storeURL().toString().endsWith(u"/de/app/id11"_s));
        QCOMPARE(apps->at(2).storeURL().scheme(), u"macappstore"_s);
    }

    // Separates an answer without apps, which is an empty list, from a failed load, which is no
    // result.
    void appStoreFailures() {
        QString query = u"/lookup?id=1592837465&entity=%1&country=de"_s;
        // One failed lookup fails the whole load, although the other one would have delivered an
        // app.
        server->route(query.arg(u"macSoftware"_s), "no", 500);
        server->route(query.arg(u"software"_s),
                      json(QJsonObject{{u"results"_s, QJsonArray{storeItem(1, u"A"_s)}}}));
        QCOMPARE(waitForTask(loadAppStore(fetcher())), std::nullopt);

        // Both lookups now succeed: one has no entries, the other an entry of an unknown type that
        // is skipped.
        server->route(query.arg(u"macSoftware"_s), json(QJsonObject{{u"results"_s, QJsonArray{}}}));
        server->route(query.arg(u"software"_s),
                      json(QJsonObject{{u"results"_s, QJsonArray{QJsonObject{{u"wrapperType"_s, u"x"_s}}}}}));
        auto empty = waitForTask(loadAppStore(fetcher()));
        QVERIFY(empty);
        QVERIFY(empty->isEmpty());

        QJsonObject wrongType = storeItem(1, u"A"_s);
        // A number where text is expected fails the whole load. Compare "12 MB" in
        // appStoreLookups, which has the right type but an unreadable value and costs just the
        // size.
        wrongType.insert(u"fileSizeBytes"_s, 42);
        server->route(query.arg(u"software"_s), json(QJsonObject{{u"results"_s, QJsonArray{wrongType}}}));
        QCOMPARE(waitForTask(loadAppStore(fetcher())), std::nullopt);
    }

    // One byte above the limit is enough to fail. The limit holds for an HTTP answer and for a
    // local file alike, with the same message.
    void oversizedAnswerFails() {
        server->route(u"/big"_s, QByteArray(Fetcher::maximumBytes + 1, 'x'));
        QCOMPARE(waitForTask(failureOf(fetcher().fetch(server->url(u"/big"_s)))),
                 std::optional(u"Die Antwort ist zu groß."_s));
        writeFile(testEnvironment().root() + u"/big"_s, QByteArray(Fetcher::maximumBytes + 1, 'x'));
        QCOMPARE(waitForTask(
                     failureOf(fetcher().fetch(QUrl::fromLocalFile(testEnvironment().root() + u"/big"_s)))),
                 std::optional(u"Die Antwort ist zu groß."_s));
    }

    void answerMustArriveWhole_data() {
        // Milliseconds between two pieces of the answer; 0 sends the body without trickling.
        QTest::addColumn<int>("pieceMs");
        QTest::addColumn<bool>("inTime");
        // Every piece comes well within the idle time-out; only the whole answer is late.
        QTest::newRow("trickling past the deadline") << 40 << false;
        QTest::newRow("quick") << 0 << true;
    }
    void answerMustArriveWhole() {
        QFETCH(int, pieceMs);
        QFETCH(bool, inTime);
        QByteArray body(2000, 'x');
        // 2000 bytes in pieces of 20 make 100 pieces, and at 40 ms each the body takes about four
        // seconds, ten times the deadline.
        server->route(u"/slow"_s,
                      pieceMs ? FixtureServer::Reply{.body = body, .trickleBytes = 20, .trickleMs = pieceMs}
                              : FixtureServer::Reply{.body = body});
        // The first duration is the idle time-out, the second the deadline for the whole answer.
        // With gaps of 40 ms the idle time-out of 2000 ms cannot be what fails.
        Fetcher withDeadline(&network, std::chrono::milliseconds(2000), std::chrono::milliseconds(400));
        auto failure = waitForTask(failureOf(withDeadline.fetch(server->url(u"/slow"_s))));
        // The message names host and port, and the port differs from run to run, so the expected
        // text is put together here.
        QCOMPARE(failure, inTime ? std::nullopt
                                 : std::optional(u"Zeitüberschreitung bei der Anfrage (127.0.0.1:"_s +
                                                 QString::number(server->url(u"/"_s).port()) + u")."_s));
    }

    // The steps build on each other: the kept answer, the validators and the count of not-modified
    // answers carry over from one fetch to the next, so their order matters.
    void validatorsAreRepeatedAndNotModifiedIsTheKeptAnswer() {
        auto cache = std::make_shared<ResponseCache>(testEnvironment().root() + u"/http"_s);
        Fetcher conditional(&network, std::chrono::milliseconds(2000), Fetcher::defaultDeadline, cache);
        server->setValidators(true);
        server->route(u"/feed"_s, "erste Fassung");
        QCOMPARE(waitForTask(conditional.fetch(server->url(u"/feed"_s))), "erste Fassung");
        // Nothing was kept yet, so the first request must go out without a condition.
        QVERIFY(!server->received().constLast().headers.contains("if-none-match"));
        // request() is used instead of fetch() because it also tells whether the answer was
        // revalidated; the body still comes out whole.
        auto answer = waitForTask(conditional.request(server->url(u"/feed"_s)));
        QVERIFY(answer.revalidated);
        QCOMPARE(answer.body, "erste Fassung");
        QVERIFY(server->received().constLast().headers.contains("if-none-match"));
        QCOMPARE(server->received().constLast().headers.value("if-modified-since"),
                 "Tue, 01 Dec 2026 10:00:00 GMT");
        QCOMPARE(server->notModifiedCount(), 1);
        // Changed on the server: the new answer replaces the kept one.
        server->route(u"/feed"_s, "zweite Fassung");
        QCOMPARE(waitForTask(conditional.fetch(server->url(u"/feed"_s))), "zweite Fassung");
        QCOMPARE(waitForTask(conditional.fetch(server->url(u"/feed"_s))), "zweite Fassung");
        // The count was 1. The first of the two fetches got the new text in full, and the second
        // was confirmed as unchanged, which makes 2.
        QCOMPARE(server->notModifiedCount(), 2);
        // A validator with a line break is never sent back.
        server->setValidators(false);
        // The server's own validators are switched off, so the ETag given here is the one in play.
        // It contains a tab character.
        server->route(u"/evil"_s,
                      FixtureServer::Reply{.body = "x", .headers = {{"ETag", "\"a\"\tX-Injected: 1"}}});
        QCOMPARE(waitForTask(conditional.fetch(server->url(u"/evil"_s))), "x");
        // The first fetch receives the tag; the second would repeat it, so this is the request
        // whose headers are checked.
        QCOMPARE(waitForTask(conditional.fetch(server->url(u"/evil"_s))), "x");
        QVERIFY(!server->received().constLast().headers.contains("if-none-match"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included below
// it; without that its meta-object code would be missing at link time.
TOOLBOX_TEST_MAIN(SourcesTest)
#include "tst_sources.moc"
