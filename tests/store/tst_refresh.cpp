/*
 * Runs ToolboxStore against a local fixture server and checks what a refresh and an icon load
 * leave in memory and on disk. A refresh fetches the release feed first; only when that succeeds
 * do the update feeds, the App Store lookup and GitHub follow, and their results are joined into
 * tools(). Icons are loaded by a separate call that needs those tools. Stores created within one
 * test share the cache folder and settings, which is how a later start of the program is imitated.
 * Routes, settings and environment variables have to be set before the call that uses them.
 */
#include "catalog/IconFiles.h"
#include "catalog/JsonFields.h"
#include "catalog/ResponseCache.h"
#include "platform/CacheFiles.h"
#include "store/ToolboxStore.h"
#include "support/FixtureServer.h"
#include "support/StoreProbe.h"
#include "support/StoreSupport.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Only "viewer" is expected to reach tools() from this feed. "broken" differs from it by having no
// sha256, and the toolbox's own entry is not listed although its update feed is still requested.
const QByteArray feed = R"({"apps":{
    "viewer":{"name":"Viewer","version":"1.0","file":"Viewer.zip","sha256":"aa"},
    "broken":{"name":"Broken","version":"1.0","file":"Broken.zip"},
    "quenlortoolbox":{"name":"Quenlor Toolbox","version":"9.0","file":"Toolbox.zip","sha256":"bb"}}})";

// Stands in front of each load error, so the tests compare the full text and not just the reason.
const QString prefix = u"Katalog konnte nicht geladen werden: "_s;
} // namespace

// The server is a member while the stores are local to each test, so a store is destroyed before
// the server it talks to.
class RefreshTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FixtureServer> server;

    std::unique_ptr<ToolboxStore> storeOn(const QUrl &source, std::chrono::milliseconds timeout = 5000ms) {
        // The leading :: is needed because this member hides the helper of the same name.
        // Background tasks are off so that the server sees only requests the test itself started,
        // which the exact request counts rely on.
        return ::storeOn(source, {.startBackgroundTasks = false, .fetchTimeout = timeout});
    }

private Q_SLOTS:
    void init() {
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        server->route(u"/data/releases.json"_s, feed);
        // Both variables have to point at the new server in each test, since the secondary sources
        // would otherwise not ask the fixture server.
        qputenv("TOOLBOX_GITHUB_API_URL", server->url().toString().toUtf8());
        qputenv("TOOLBOX_APPSTORE_LOOKUP_URL", server->url(u"/lookup"_s).toString().toUtf8());
    }

    void secondarySourcesJoinConcurrently() {
        // Each secondary answer waits this long, so a request that depends on an earlier answer
        // cannot slip in among the first ones.
        const int delay = 150;
        auto delayed = [&](const QByteArray &body) {
            return FixtureServer::Reply{.body = body, .delayMs = delay};
        };
        // The description is escaped HTML. It has to be decoded to a paragraph and then reduced to
        // its text, so the release notes checked below read just "Neu".
        server->route(
            u"/appcast/viewer.xml"_s,
            delayed(
                R"(<rss><channel><item><qtb:version>12</qtb:version><description>&lt;p&gt;Neu&lt;/p&gt;</description></item></channel></rss>)"));
        server->route(u"/appcast/quenlortoolbox.xml"_s, delayed("<rss/>"));
        // "VIEWER" differs from the feed's name only in case and has to join that entry, giving it
        // trackId 5. "Solo" matches nothing and becomes a tool of its own.
        QByteArray lookup =
            R"({"results":[{"wrapperType":"software","kind":"mac-software","trackId":5,"trackName":"VIEWER","version":"3.0"},
                                          {"wrapperType":"software","kind":"mac-software","trackId":6,"trackName":"Solo","version":"1.0"}]})";
        server->route(u"/lookup"_s, delayed(lookup));
        QByteArray repository = R"({"html_url":"https://github.com/quenlor/x"})";
        QByteArray release = R"({"tag_name":"v2.0","assets":[]})";
        for (const QString &repo : {u"kartenwerk"_s, u"farbfinder"_s}) {
            server->route(u"/repos/quenlor/"_s + repo, delayed(repository));
            server->route(u"/repos/quenlor/"_s + repo + u"/releases/latest"_s, delayed(release));
        }

        auto store = storeOn(server->url(u"/"_s));
        waitForTask(store->refresh());
        QCOMPARE(store->loadError(), std::nullopt);

        // Each of the three loads had sent its first request before any delayed answer came back.
        QStringList firstRequests = server->requests().mid(1, 4);
        // The three loads run side by side, so their order of arrival is not fixed. Sorting puts
        // /appcast, /lookup and /repos in a known order. The feed request was skipped by mid(1),
        // and the single GitHub request shows that the two repositories are asked one after the
        // other.
        firstRequests.sort();
        QCOMPARE(firstRequests.size(), 4);
        QVERIFY(firstRequests.at(0).startsWith(u"/appcast/"_s));
        QVERIFY(firstRequests.at(1).startsWith(u"/appcast/"_s));
        QVERIFY2(firstRequests.at(2).startsWith(u"/lookup?"_s), qPrintable(firstRequests.join(u' ')));
        QCOMPARE(firstRequests.at(3), u"/repos/quenlor/kartenwerk"_s);

        QCOMPARE(store->tools().size(), 4); // Farbfinder, Kartenwerk, Solo, Viewer
        const CatalogTool &viewer = store->tools().at(3);
        QCOMPARE(viewer.id, u"viewer"_s);
        QCOMPARE(viewer.appStore->trackId, 5);
        // The build comes from the update feed; the catalogue entry itself holds only version 1.0.
        QCOMPARE(store->availableBuild(viewer), std::optional(u"12"_s));
        QCOMPARE(store->releaseNotes(viewer).text, std::optional(u"Neu"_s));
        QCOMPARE(store->tools().at(2).id, u"solo"_s);
        QCOMPARE(store->catalogue().sourceData(u"gitHub"_s).toArray().size(), 2);
        QVERIFY(CacheFiles::read(CacheFiles::gitHub)->contains("kartenwerk"));
        QVERIFY(CacheFiles::read(CacheFiles::appStore)->contains("VIEWER"));
        QVERIFY(CacheFiles::read(CacheFiles::appcasts)->contains("\"12\""));

        // Sources that give nothing keep their previous lists.
        server->route(u"/lookup"_s, "down", 503);
        // Only one of the two repositories fails, yet the whole previous list of two has to stay
        // rather than shrink to one.
        server->route(u"/repos/quenlor/farbfinder"_s, "down", 503);
        waitForTask(store->refresh());
        QCOMPARE(store->catalogue().sourceData(u"gitHub"_s).toArray().size(), 2);
        QCOMPARE(store->catalogue().sourceData(u"appStore"_s).toArray().size(), 2);
        QCOMPARE(store->tools().size(), 4);
    }

    void successfulRefresh() {
        // Only the feed has a route here. The secondary sources yield nothing, and that must not
        // turn the refresh into an error.
        auto store = storeOn(server->url(u"/"_s));
        waitForTask(store->refresh());
        QCOMPARE(store->loadError(), std::nullopt);
        QVERIFY(store->lastChecked());
        QVERIFY(!store->isRefreshing());
        QCOMPARE(store->tools().size(), 1);
        QCOMPARE(store->tools().first().id, u"viewer"_s);
        // The feed is cached byte for byte as it was received, including the entries that tools()
        // leaves out.
        QCOMPARE(CacheFiles::read(CacheFiles::releases), std::optional(feed));
        QCOMPARE(CacheFiles::read(CacheFiles::appcasts), std::optional(QByteArray("{}")));

        // A later start shows the cached catalogue before any refresh.
        ToolboxStore later(ToolboxStore::Options{.startBackgroundTasks = false});
        later.start();
        QCOMPARE(later.tools(), store->tools());
        // Showing a cached catalogue does not count as a check, so there is no time to report yet.
        QVERIFY(!later.lastChecked());
    }

    void failures_data() {
        // "kind" selects the branch in failures() that breaks the source, and "message" is the
        // expected text after the common prefix.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("http 503") << u"503"_s << u"Server antwortet mit HTTP 503."_s;
        QTest::newRow("http 404") << u"404"_s << u"Server antwortet mit HTTP 404."_s;
        QTest::newRow("not json") << u"garbage"_s
                                  << u"Die Daten sind kein gültiges JSON (Fehler bei Zeichen 1)."_s;
        QTest::newRow("apps missing") << u"noapps"_s << u"Der Schlüssel „apps“ fehlt."_s;
        QTest::newRow("apps not an object")
            << u"appslist"_s << u"Der Wert für „apps“ hat nicht den erwarteten Typ."_s;
        QTest::newRow("top level array")
            << u"array"_s << u"Die Daten enthalten kein JSON-Objekt, wo eines erwartet wird."_s;
        // SERVER stands for the fixture server's address, SETTINGS for the user's settings file.
        QTest::newRow("stall") << u"stall"_s << u"Zeitüberschreitung bei der Anfrage (SERVER)."_s;
        QTest::newRow("drop mid-body")
            << u"drop"_s << u"Der Server hat die Verbindung unerwartet beendet (SERVER)."_s;
        QTest::newRow("refused") << u"refused"_s
                                 << u"Der Server hat die Verbindung abgelehnt (127.0.0.1:9)."_s;
        QTest::newRow("bad source")
            << u"source"_s
            << u"Die Download-Quelle „mirror.local“ ist ungültig (aus SETTINGS). „sourceURL“ erwartet eine "
               u"http-, https- oder file-Adresse oder einen absoluten Ordnerpfad."_s;
    }
    void failures() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // The short timeout lets the "stall" row end quickly. The first refresh has to succeed, as
        // its tools and check time are what the failed one must leave alone.
        auto store = storeOn(server->url(u"/"_s), 400ms);
        waitForTask(store->refresh());
        CatalogTools before = store->tools();
        auto firstCheck = store->lastChecked();
        QVERIFY(firstCheck);

        // Most rows replace the feed's route. "refused" and "source" change the sourceURL setting
        // instead, which the next refresh uses in place of the address given to storeOn().
        QString path = u"/data/releases.json"_s;
        if (kind == u"503"_s || kind == u"404"_s)
            server->route(path, "oops", kind.toInt());
        else if (kind == u"garbage"_s)
            server->route(path, "<html>");
        else if (kind == u"noapps"_s)
            server->route(path, R"({"items":{}})");
        else if (kind == u"appslist"_s)
            server->route(path, R"({"apps":[]})");
        else if (kind == u"array"_s)
            server->route(path, R"([{"apps":{}}])");
        else if (kind == u"stall"_s)
            server->route(path, FixtureServer::Reply{.body = feed, .stall = true});
        else if (kind == u"drop"_s)
            server->route(path, FixtureServer::Reply{.body = feed, .dropAfter = 10});
        else if (kind == u"refused"_s)
            Settings().setValue(u"sourceURL"_s, u"http://127.0.0.1:9/"_s);
        else if (kind == u"source"_s)
            Settings().setValue(u"sourceURL"_s, u"mirror.local"_s);

        // A successful refresh would overwrite this file, as successfulRefresh() shows with "{}".
        // The marker surviving means that a failed feed stops the refresh before the update feeds
        // are stored.
        CacheFiles::write(CacheFiles::appcasts, "marker");
        waitForTask(store->refresh());
        // The placeholders can only be filled in here, because QtTest runs the data function
        // before init() has created the server for this row.
        message.replace(u"SERVER"_s, u"127.0.0.1:"_s + QString::number(server->url(u"/"_s).port()));
        message.replace(u"SETTINGS"_s, Settings::filePath());
        QCOMPARE(store->loadError(), std::optional(prefix + message));
        QCOMPARE(store->tools(), before);
        QCOMPARE(store->lastChecked(), firstCheck);
        QCOMPARE(CacheFiles::read(CacheFiles::appcasts), std::optional(QByteArray("marker")));
        QVERIFY(!store->isRefreshing());
    }

    void secondRefreshWhileRunningDoesNothing() {
        // The delay keeps the first refresh running while the second one is started and waited
        // for.
        server->route(u"/data/releases.json"_s, FixtureServer::Reply{.body = feed, .delayMs = 200});
        auto store = storeOn(server->url(u"/"_s));
        QSignalSpy refreshing(store.get(), &ToolboxStore::isRefreshingChanged);
        auto first = store->refresh();
        auto second = store->refresh();
        QVERIFY(store->isRefreshing());
        // The second task finishes without waiting for the first, so the store is still refreshing
        // on the next line.
        waitForTask(second);
        QVERIFY(store->isRefreshing());
        waitForTask(first);
        QCOMPARE(server->hits(u"/data/releases.json"_s), 1);
        // One change to true and one back to false; a second refresh that really ran would add to
        // this count or to the hits.
        QCOMPARE(refreshing.count(), 2);
    }

    void earlierErrorStaysUntilSuccess() {
        auto store = storeOn(server->url(u"/"_s));
        server->route(u"/data/releases.json"_s, "x", 500);
        waitForTask(store->refresh());
        QVERIFY(store->loadError());
        server->route(u"/data/releases.json"_s, FixtureServer::Reply{.body = feed, .delayMs = 100});
        auto running = store->refresh();
        // Starting a refresh must not clear the old error. The delay makes sure that no answer has
        // arrived by this point.
        QVERIFY(store->loadError());
        waitForTask(running);
        QCOMPARE(store->loadError(), std::nullopt);
        QVERIFY(store->lastChecked());
    }

    void localFolderSource() {
        // The folder name contains a space, so a path that was left percent-encoded would not
        // match in the icon check below.
        QString mirror = testEnvironment().root() + u"/mirror dir"_s;
        writeFile(mirror + u"/data/releases.json"_s, feed);
        auto store = storeOn(QUrl::fromLocalFile(mirror));
        // The setting is a plain path with two blanks in front, which have to be trimmed before it
        // is recognised as absolute.
        Settings().setValue(u"sourceURL"_s, QString(u"  "_s + mirror));
        waitForTask(store->refresh());
        QCOMPARE(store->loadError(), std::nullopt);
        QCOMPARE(store->tools().size(), 1);
        QCOMPARE(store->iconURL(store->tools().first())->toLocalFile(), mirror + u"/assets/img/viewer.png"_s);

        // With the file gone the same store must report the missing path itself, not a network
        // error.
        QFile::remove(mirror + u"/data/releases.json"_s);
        waitForTask(store->refresh());
        QCOMPARE(store->loadError(), std::optional(prefix + u"Die Datei „"_s + mirror +
                                                   u"/data/releases.json“ wurde nicht gefunden."_s));
    }

    // Routes every source of a refresh: the feed, two update feeds, both lookups, both GitHub apps.
    void routeAllSources(const FixtureServer::Headers &gitHubHeaders = {}) {
        server->route(u"/appcast/viewer.xml"_s,
                      R"(<rss><channel><item><qtb:version>12</qtb:version></item></channel></rss>)");
        server->route(u"/appcast/quenlortoolbox.xml"_s, "<rss/>");
        server->route(
            u"/lookup"_s,
            R"({"results":[{"wrapperType":"software","kind":"mac-software","trackId":6,"trackName":"Solo","version":"1.0"}]})");
        // The extra headers go on the four GitHub answers only. The update feeds and the lookup
        // stay without them, so a used-up limit cannot seem to come from another source.
        for (const QString &repo : {u"kartenwerk"_s, u"farbfinder"_s}) {
            server->route(u"/repos/quenlor/"_s + repo,
                          FixtureServer::Reply{.body = R"({"html_url":"https://github.com/quenlor/x"})",
                                               .headers = gitHubHeaders});
            server->route(
                u"/repos/quenlor/"_s + repo + u"/releases/latest"_s,
                FixtureServer::Reply{.body = R"({"tag_name":"v2.0","assets":[]})", .headers = gitHubHeaders});
        }
    }

    void notModifiedAnswersKeepTheCatalogue() {
        routeAllSources();
        // Validators have to be on before the first refresh, because that refresh stores what the
        // second one sends back.
        server->setValidators(true);
        auto first = storeOn(server->url(u"/"_s));
        waitForTask(first->refresh());
        QCOMPARE(first->loadError(), std::nullopt);
        // Nothing was cached yet, so no request could carry a validator and none could be answered
        // with 304.
        QCOMPARE(server->notModifiedCount(), 0);
        QMap<QString, QByteArray> cacheFiles;
        // Keeps the content of the four cache files so that a refresh made up of 304 answers can
        // be shown to leave them identical.
        for (const QString &name :
             {CacheFiles::releases, CacheFiles::appcasts, CacheFiles::appStore, CacheFiles::gitHub})
            cacheFiles.insert(name, CacheFiles::read(name).value_or(QByteArray()));
        int requests = server->requests().size();

        // A later start asks each source "changed since?", and every one answers 304.
        auto second = storeOn(server->url(u"/"_s));
        QDateTime before = QDateTime::currentDateTime();
        waitForTask(second->refresh());
        QCOMPARE(second->loadError(), std::nullopt);
        // If the first refresh sent n requests, the log now holds 2n, and the n new ones each got
        // a 304. A request without validators or a repeated one would break one of the two counts.
        QCOMPARE(server->requests().size(), 2 * requests);
        QCOMPARE(server->notModifiedCount(), requests);
        for (const auto &request : server->received().mid(requests)) {
            QVERIFY2(request.headers.contains("if-none-match"), qPrintable(request.target));
            QVERIFY(request.headers.contains("if-modified-since"));
        }
        QCOMPARE(second->tools(), first->tools());
        QCOMPARE(second->appcasts(), first->appcasts());
        QCOMPARE(second->catalogue().sourceData(u"gitHub"_s), first->catalogue().sourceData(u"gitHub"_s));
        QCOMPARE(second->catalogue().sourceData(u"appStore"_s), first->catalogue().sourceData(u"appStore"_s));
        // A refresh in which nothing changed is still a successful check, so the time has to move
        // forward.
        QVERIFY(second->lastChecked() >= before);
        for (auto kept = cacheFiles.cbegin(); kept != cacheFiles.cend(); ++kept)
            QCOMPARE(CacheFiles::read(kept.key()).value_or(QByteArray()), kept.value());

        // A 304 for an answer whose kept body is gone is asked again without validators.
        QDir http(testEnvironment().cacheFolder() + u"/http"_s);
        // Only the bodies are deleted. The other files in the folder stay, so the next refresh
        // still sends validators and receives 304 answers it has no content for.
        for (const QString &body : http.entryList({u"*.body"_s}))
            QFile::remove(http.filePath(body));
        waitForTask(second->refresh());
        QCOMPARE(second->loadError(), std::nullopt);
        QCOMPARE(second->tools(), first->tools());
    }

    void usedUpRateLimitStopsGitHubUntilTheReset() {
        // Ten minutes ahead, so the block cannot run out while the test is running.
        qint64 reset = QDateTime::currentSecsSinceEpoch() + 600;
        routeAllSources({{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", QByteArray::number(reset)}});
        qputenv("GITHUB_TOKEN", "geheim-123");
        auto store = storeOn(server->url(u"/"_s));
        waitForTask(store->refresh());
        // The token is removed before the first check, because a failing check would return early
        // and leave it set for later tests.
        qunsetenv("GITHUB_TOKEN");
        // The first answer used the limit up: nothing more is asked, nothing is taken.
        QCOMPARE(server->hits(u"/repos/quenlor/kartenwerk"_s), 1);
        QCOMPARE(server->hits(u"/repos/quenlor/kartenwerk/releases/latest"_s), 0);
        QVERIFY(store->catalogue().sourceData(u"gitHub"_s).toArray().isEmpty());
        // The token may go out with GitHub requests only. All sources share one server here, so
        // the path is what tells them apart: /repos/ needs the header and the feed, update feeds
        // and lookup must not have it.
        for (const auto &request : server->received())
            QCOMPARE(request.headers.value("authorization"), request.target.startsWith(u"/repos/"_s)
                                                                 ? QByteArray("Bearer geheim-123")
                                                                 : QByteArray());

        // The list from before stays while the limit lasts, also for another process.
        routeAllSources();
        // The routes were just set again without limit headers, so GitHub would answer normally
        // now. Only the remembered block can keep the next store from asking.
        CatalogTools earlier{CatalogTool{u"kartenwerk"_s, Release{.name = u"Kartenwerk"_s}, {}, {}}};
        StoreProbe::setSourceData(*store, u"gitHub"_s, toJsonArray(earlier));
        auto later = storeOn(server->url(u"/"_s));
        // The new store needs the list as well, so that the refresh has something to keep while
        // the block lasts.
        StoreProbe::setSourceData(*later, u"gitHub"_s, toJsonArray(earlier));
        waitForTask(later->refresh());
        QCOMPARE(later->loadError(), std::nullopt);
        QCOMPARE(listFromJson<CatalogTool>(later->catalogue().sourceData(u"gitHub"_s)), earlier);
        // Still the one request from the first store, so the block reached the second store
        // through the cache folder.
        QCOMPARE(server->hits(u"/repos/quenlor/kartenwerk"_s), 1);

        // Once the reset has passed, GitHub is asked again.
        ResponseCache(testEnvironment().cacheFolder() + u"/http"_s)
            .setBlockedUntil(u"github"_s, QDateTime::currentDateTimeUtc().addSecs(-1));
        // The block was moved into the past through a separate ResponseCache on the same folder,
        // which saves waiting ten minutes. The running store has to notice the stored change, and
        // its list of one is then replaced by the two repositories.
        waitForTask(later->refresh());
        QCOMPARE(later->catalogue().sourceData(u"gitHub"_s).toArray().size(), 2);
    }
    // Catalogue icons are kept on disk and asked for again only as "changed since?".
    void iconsAreKeptAndRevalidated() {
        // Encodes a square picture of the given side. The same plain colour and size give the same
        // bytes each time, which lets the test compare a stored file with a newly made picture.
        auto png = [](Qt::GlobalColor colour, int side = 8, const char *format = "PNG", bool noise = false) {
            QImage image(side, side, QImage::Format_RGB32);
            image.fill(colour);
            // Pixels that do not compress make a file as large as the picture.
            for (int y = 0; noise && y < side; ++y)
                for (int x = 0; x < side; ++x)
                    image.setPixel(x, y, QRandomGenerator::global()->generate());
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        const QString path = u"/assets/img/viewer.png"_s;
        server->route(path, png(Qt::red));
        server->setValidators(true);
        auto first = storeOn(server->url(u"/"_s));
        waitForTask(first->refresh());
        // This address is the key into iconFiles(), and it stays the same while the picture behind
        // it changes.
        const QUrl icon = *first->iconURL(first->tools().first());
        // A refresh alone fetches no icons; they arrive only through loadIcons().
        QVERIFY(first->iconFiles().isEmpty());
        waitForTask(first->loadIcons());
        QString kept = first->iconFiles().value(icon);
        QFile file(kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds the answer exactly as sent, without being encoded again.
        QCOMPARE(file.readAll(), png(Qt::red));

        // A later start draws the kept icon at once; asking again gets a 304 and keeps the file.
        auto second = storeOn(server->url(u"/"_s));
        // The second store has neither refreshed nor loaded icons yet, so this path can only come
        // from the disk.
        QCOMPARE(second->iconFiles().value(icon), kept);
        int notModified = server->notModifiedCount();
        waitForTask(second->loadIcons());
        // Exactly one more, since the catalogue has a single tool and each tool's icon is asked
        // for once.
        QCOMPARE(server->notModifiedCount(), notModified + 1);
        QVERIFY(server->received().last().headers.contains("if-none-match"));
        QCOMPARE(second->iconFiles().value(icon), kept);

        // An unreachable server keeps the icon; a changed one gets a new file in place of the old.
        server->route(path, "down", 503);
        waitForTask(second->loadIcons());
        QCOMPARE(second->iconFiles().value(icon), kept);
        server->route(path, png(Qt::blue));
        // Attached only now, so the count covers the change of picture and not the earlier loads
        // that kept the old one.
        QSignalSpy changed(second.get(), &ToolboxStore::iconFilesChanged);
        waitForTask(second->loadIcons());
        QCOMPARE(changed.size(), 1);
        QString replaced = second->iconFiles().value(icon);
        // A changed picture gets a new path, and the old file must disappear or each change would
        // leave one behind.
        QVERIFY(!replaced.isEmpty() && replaced != kept);
        QVERIFY(!QFile::exists(kept));

        // An answer that is no image, or a picture far too large for an icon, is not kept.
        server->route(path, "<html>Seite nicht gefunden</html>");
        // Unlike the 503 above, this answer arrived successfully but cannot be used, so the icon
        // kept so far is dropped and its file deleted.
        waitForTask(second->loadIcons());
        QVERIFY(second->iconFiles().isEmpty());
        QVERIFY(!QFile::exists(replaced));
        // One plain colour compresses well, so the file is small and the dimensions must be the
        // reason for refusing it. Decoded at four bytes per pixel, 4000 by 4000 would need 64 MB.
        server->route(path, png(Qt::green, 4000));
        waitForTask(second->loadIcons());
        QVERIFY(second->iconFiles().isEmpty());
        // Nor a picture in another format, nor a file larger than any icon needs.
        server->route(path, png(Qt::green, 16, "BMP"));
        // At 16 pixels a side this picture is small in every respect, which leaves the format as
        // the only reason to refuse it, even though the address ends in .png.
        waitForTask(second->loadIcons());
        QVERIFY(second->iconFiles().isEmpty());
        QByteArray large = png(Qt::green, 1000, "PNG", true);
        // The size has to lie between the two limits. Above the Fetcher's limit the download
        // itself would fail, and the icon limit would not be tested at all.
        QVERIFY(large.size() > IconFiles::maximumBytes && large.size() < Fetcher::maximumBytes);
        server->route(path, large);
        waitForTask(second->loadIcons());
        QVERIFY(second->iconFiles().isEmpty());

        // An entry that left the catalogue takes its icon and its validators along.
        server->route(path, png(Qt::green));
        // A usable icon is loaded again first, so that there is something to remove once the
        // catalogue is empty.
        waitForTask(second->loadIcons());
        QVERIFY(second->iconFiles().contains(icon));
        // Emptying the list alone removes nothing; the following loadIcons() compares the kept
        // icons with the tools and clears those that no longer belong to one.
        StoreProbe::setTools(*second, {});
        waitForTask(second->loadIcons());
        QVERIFY(second->iconFiles().isEmpty());
        const QString icons = testEnvironment().cacheFolder() + u"/icons"_s;
        // QDir::Files leaves out the http subfolder, which is why its stored validators are
        // checked separately on the next line.
        QVERIFY(QDir(icons).entryList(QDir::Files).isEmpty());
        QVERIFY(QDir(icons + u"/http"_s).entryList(QDir::Files).isEmpty());
    }
};

TOOLBOX_TEST_MAIN(RefreshTest)
#include "tst_refresh.moc"
