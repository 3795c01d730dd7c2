/*
 * Checks how the store turns cached and fetched data into a catalogue, finds installed copies, and
 * decides on updates, notes and icons. The stores run without background tasks, so state changes
 * only when a test calls for it. Data comes in two ways: cache files and bundles laid out on disk
 * before start() reads them, or values put straight into a running store through StoreProbe.
 * Settings and folders belong to the shared test environment, which is reset before each test.
 */
#include "catalog/JsonFields.h"
#include "install/WorkFolders.h"
#include "platform/CacheFiles.h"
#include "store/ToolboxStore.h"
#include "support/BundleFactory.h"
#include "support/StoreProbe.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {
// Without background tasks no refresh or scan can slip in between two checks, which keeps the
// signal counts exact.
ToolboxStore::Options quiet() {
    return {.startBackgroundTasks = false};
}

// The version is always 1.0, which the update tests compare against. An empty file name stands for
// a tool without a download of its own; the hosted origin and App Store record start empty and are
// added by the tests that need them.
CatalogTool entry(const QString &id, const QString &name, const QString &file = u"A.zip"_s) {
    Release release;
    release.name = name;
    release.version = u"1.0"_s;
    release.file = file;
    return {id, release, std::nullopt, std::nullopt};
}

AppStoreApp storeApp(const QString &name, const QString &version = u"2.0"_s) {
    AppStoreApp app;
    // Derived from the name, so a record built twice from the same name compares equal, as
    // cacheLoadMergesAndSorts() relies on.
    app.trackId = qHash(name);
    app.name = name;
    app.version = version;
    app.isMac = true;
    return app;
}

// Writes only the releases, keyed by id: hosted origins and App Store records are lost, a repeated
// id keeps the last tool, and the order of the list does not survive.
QByteArray feedOf(const CatalogTools &tools) {
    QJsonObject apps;
    for (const auto &tool : tools)
        apps.insert(tool.id, tool.release.toJson());
    return QJsonDocument(QJsonObject{{u"apps"_s, apps}}).toJson();
}

// Path and bundle identifier are fixed; version, build and origin are what the update checks look
// at.
InstalledApp copy(const QString &version, const QString &build = QString(), bool fromAppStore = false) {
    return {QUrl::fromLocalFile(u"/Applications/A.app"_s), version, build, u"de.quenlor.a"_s, fromAppStore};
}

// Keeps the order of the list, since the callers check the sorting too.
QStringList names(const CatalogTools &tools) {
    QStringList result;
    for (const auto &tool : tools)
        result.append(tool.release.name);
    return result;
}
} // namespace

class StoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { testEnvironment().reset(); }

    void firstStart() {
        ToolboxStore store(quiet());
        store.start();
        QVERIFY(store.tools().isEmpty());
        QVERIFY(store.installed().isEmpty());
        // Missing cache files are the normal case on a first start: no time of a check, but no
        // error either.
        QVERIFY(!store.lastChecked());
        QVERIFY(!store.loadError());
        QVERIFY(QFileInfo(testEnvironment().cacheFolder()).isDir());
        // Reading the settings registers nothing on disk.
        QCOMPARE(store.settings().autoCheckHours(), 6);
        QVERIFY(store.settings().checkOnLaunch());
        QVERIFY(!QFile::exists(Settings::filePath()));
    }

    // Making a store reads and changes nothing on disk: what ended processes left behind and the
    // cached catalogue wait for start().
    void nothingHappensOnDiskBeforeStart() {
        // Everything start() could act on is laid out first: a cached feed, a matching bundle and
        // an abandoned work folder.
        CacheFiles::write(CacheFiles::releases, feedOf({entry(u"viewer"_s, u"Viewer"_s, u"Viewer.zip"_s)}));
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s);
        QString leftBehind = WorkFolders::newPath();
        WorkFolders::create(leftBehind);
        // The temporary QFile closes at the end of the statement, leaving a lock file that no
        // process holds. That marks the folder as left behind, and start() may delete it.
        QVERIFY(QFile(leftBehind + u"/.lock"_s).open(QIODevice::WriteOnly)); // nobody holds it

        ToolboxStore store(quiet());
        QVERIFY(store.tools().isEmpty());
        QVERIFY(store.installed().isEmpty());
        QVERIFY(QFileInfo(leftBehind).isDir());

        store.start();
        QCOMPARE(store.tools().size(), 1);
        // The bundle can be listed under "viewer" only because the cached catalogue names that
        // tool.
        QVERIFY(store.installed().contains(u"viewer"_s));
        QVERIFY(!QFileInfo::exists(leftBehind));
    }

    // The parts stand on their own: the catalogue from its cache, announced once for every file
    // read, and the installed copies found against it, without a store or its network.
    void thePartsWorkAlone() {
        // It has no download file and comes from the gitHub cache, so the catalogue needs both
        // cache files to be complete.
        CatalogTool gitOnly = entry(u"beta"_s, u"Beta"_s, QString());
        gitOnly.hosted = HostedOrigin{u"o/beta"_s, u"Beta"_s, QUrl(u"https://github.com/o/beta"_s), {}};
        CacheFiles::write(CacheFiles::releases, feedOf({entry(u"viewer"_s, u"Viewer"_s, u"Viewer.zip"_s)}));
        CacheFiles::write(CacheFiles::gitHub, QJsonDocument(toJsonArray(CatalogTools{gitOnly})).toJson());
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s);

        // Settings, options, network and catalogue are handed on to the parts created after them,
        // so they are declared first and destroyed last.
        const Settings settings;
        const StoreOptions options = quiet();
        StoreNetwork network(options);
        CatalogueStore catalogue(settings, network);
        QSignalSpy toolsChanged(&catalogue, &CatalogueStore::toolsChanged);
        catalogue.loadCached();
        QCOMPARE(names(catalogue.tools()), (QStringList{u"Beta"_s, u"Viewer"_s}));
        // Two files were read, but the tools are merged and announced once.
        QCOMPARE(toolsChanged.count(), 1);

        InstalledApps apps(settings, catalogue, options, nullptr);
        QSignalSpy installedChanged(&apps, &InstalledApps::installedChanged);
        apps.rescan();
        QCOMPARE(apps.installed().keys(), QStringList{u"viewer"_s});
        QCOMPARE(apps.installedVersion(u"viewer"_s), std::optional(u"1.0"_s));
        // The second scan finds the same copies, so it must not announce them again.
        apps.rescan();
        QCOMPARE(installedChanged.count(), 1);
    }

    void settersNotifyOnlyOnChange() {
        ToolboxStore store(quiet());
        store.start();
        // The spies are made after start(), so its own signals do not count.
        QSignalSpy tools(&store, &ToolboxStore::toolsChanged);
        QSignalSpy phases(&store, &ToolboxStore::phasesChanged);
        QSignalSpy notice(&store, &ToolboxStore::noticeChanged);
        QSignalSpy error(&store, &ToolboxStore::loadErrorChanged);

        StoreProbe::setTools(store, {entry(u"a"_s, u"A"_s)});
        // An equal list built anew counts as no change: the comparison goes by value.
        StoreProbe::setTools(store, {entry(u"a"_s, u"A"_s)});
        QCOMPARE(tools.count(), 1);

        StoreProbe::setPhase(store, u"a"_s, Phase::downloading(0.5));
        StoreProbe::setPhase(store, u"a"_s, Phase::downloading(0.5));
        // setPhase() announces each call, even with an equal phase, while setPhases() with the
        // current phases stays silent.
        QCOMPARE(phases.count(), 2);
        StoreProbe::setPhases(store, store.phases());
        QCOMPARE(phases.count(), 2);
        // The verifying phase carries a fixed progress of 0.7, and progress takes part in the
        // comparison, as the next line shows.
        QVERIFY((Phase::verifying() == Phase{Phase::Kind::verifying, 0.7}));
        QVERIFY(!(Phase::downloading(0.1) == Phase::downloading(0.2)));

        StoreProbe::setNotice(store, Notice{QUuid::createUuid(), u"x"_s, false});
        StoreProbe::setNotice(store, Notice{QUuid::createUuid(), u"x"_s, false});
        // The text is the same, but each notice has an id of its own, so showing the same message
        // twice is announced twice.
        QCOMPARE(notice.count(), 2);

        StoreProbe::setLoadError(store, u"e"_s);
        StoreProbe::setLoadError(store, u"e"_s);
        StoreProbe::setLoadError(store, std::nullopt);
        // Setting the error and clearing it count; repeating it does not.
        QCOMPARE(error.count(), 2);
    }

    // An empty base means that the setting is refused and sourceBase() gives nothing.
    void sourceBase_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("base");
        QTest::newRow("default") << QString() << u"https://download.quenlor.de/"_s;
        // Blanks and tabs around the path are cut off, the folder becomes a file address, and the
        // missing slash at the end is added.
        QTest::newRow("folder with blanks") << u" \t/srv/Download \t"_s << u"file:///srv/Download/"_s;
        QTest::newRow("http") << u"http://mirror.local/q/"_s << u"http://mirror.local/q/"_s;
        QTest::newRow("file url") << u"file:///srv/x/"_s << u"file:///srv/x/"_s;
        // The tilde is not expanded to the home folder, so this is neither an absolute path nor an
        // accepted address.
        QTest::newRow("tilde") << u"~/Sites/Download"_s << QString();
        QTest::newRow("ftp") << u"ftp://x.de/"_s << QString();
        // Schemes are compared with regard to case.
        QTest::newRow("capital scheme") << u"HTTPS://x.de/"_s << QString();
        QTest::newRow("no scheme") << u"download.quenlor.de"_s << QString();
        // Only blanks and tabs are trimmed, so the line break stays and makes the address
        // unusable.
        QTest::newRow("line break kept") << u"https://x.de/\n"_s << QString();
    }
    void sourceBase() {
        QFETCH(QString, setting);
        QFETCH(QString, base);
        ToolboxStore store(quiet());
        store.start();
        // A null string leaves the setting unwritten, which tests the built-in default rather than
        // an empty value.
        if (!setting.isNull())
            store.settings().setValue(u"sourceURL"_s, setting);
        auto url = store.sourceBase();
        QCOMPARE(url ? url->toString() : QString(), base);
    }

    void installDirectory() {
        ToolboxStore store(quiet());
        store.start();
        QCOMPARE(store.installDirectory().toLocalFile(), testEnvironment().systemApplications());
        store.settings().setValue(u"installLocation"_s, u"user"_s);
        QCOMPARE(store.installDirectory().toLocalFile(), testEnvironment().userApplications());
        // The value must match exactly; a different case falls back to the system folder.
        store.settings().setValue(u"installLocation"_s, u"User"_s);
        QCOMPARE(store.installDirectory().toLocalFile(), testEnvironment().systemApplications());
    }

    void cacheLoadMergesAndSorts() {
        // The names test the sorting: case is ignored and numbers count as numbers, so "tool 2"
        // comes before "Tool 10". The tool "quenlortoolbox" is left out of the merged list.
        CatalogTools feed{entry(u"tool10"_s, u"Tool 10"_s), entry(u"tool2"_s, u"tool 2"_s),
                          entry(u"alpha"_s, u"Alpha"_s), entry(u"resumetool"_s, u"resume tool"_s),
                          entry(u"quenlortoolbox"_s, u"Quenlor Toolbox"_s)};
        // Has the same id as a feed entry. The feed wins, so the list shows "Alpha" and not "Alpha
        // from GitHub".
        CatalogTool shadowed = entry(u"alpha"_s, u"Alpha from GitHub"_s, QString());
        shadowed.hosted = HostedOrigin{u"o/alpha"_s, u"Alpha"_s, QUrl(u"https://github.com/o/alpha"_s), {}};
        CatalogTool gitOnly = entry(u"beta"_s, u"Beta"_s, QString());
        gitOnly.hosted = HostedOrigin{u"o/beta"_s, u"Beta"_s, QUrl(u"https://github.com/o/beta"_s), {}};
        // The first record matches "resume tool" once accents and case are ignored and is attached
        // to it. The second matches no tool and becomes an entry of its own.
        QJsonArray apps{storeApp(u"Résumé Tool"_s).toJson(), storeApp(u"Zeta Solo"_s).toJson()};

        CacheFiles::write(CacheFiles::releases, feedOf(feed));
        CacheFiles::write(CacheFiles::gitHub,
                          QJsonDocument(toJsonArray(CatalogTools{shadowed, gitOnly})).toJson());
        CacheFiles::write(CacheFiles::appStore, QJsonDocument(apps).toJson());

        ToolboxStore store(quiet());

        store.start();
        QCOMPARE(names(store.tools()), (QStringList{u"Alpha"_s, u"Beta"_s, u"resume tool"_s, u"tool 2"_s,
                                                    u"Tool 10"_s, u"Zeta Solo"_s}));
        // Of the six tools listed, four have a download file; Beta and Zeta Solo do not.
        QCOMPARE(store.catalogue().directTools().size(), 4);
        const CatalogTool &resume = store.tools().at(2);
        QVERIFY(resume.appStore);
        QCOMPARE(resume.appStore->name, u"Résumé Tool"_s);
        // No source gave an id, so it is made from the name: lower case, without the blank.
        QCOMPARE(store.tools().at(5).id, u"zetasolo"_s);
        QCOMPARE(store.tools().at(5).appStore, storeApp(u"Zeta Solo"_s));
    }

    void damagedCacheFilesAreSkippedOneByOne() {
        // The four files cover the cases: not JSON at all, usable, JSON with a field of the wrong
        // type, and usable again.
        CacheFiles::write(CacheFiles::releases, "{ not json");
        CacheFiles::write(CacheFiles::appcasts, R"({"a":{"build":"7"}})");
        CacheFiles::write(CacheFiles::appStore, R"([{"trackId":"x"}])");
        CatalogTool gitOnly = entry(u"beta"_s, u"Beta"_s, QString());
        gitOnly.hosted = HostedOrigin{u"o/beta"_s, u"Beta"_s, QUrl(u"https://github.com/o/beta"_s), {}};
        CacheFiles::write(CacheFiles::gitHub, QJsonDocument(toJsonArray(CatalogTools{gitOnly})).toJson());

        ToolboxStore store(quiet());

        store.start();
        QCOMPARE(store.appcasts().value(u"a"_s).build, std::optional(u"7"_s));
        // The record was refused as a whole, so the source counts as having no data.
        QVERIFY(store.catalogue().sourceData(u"appStore"_s).isNull());
        QCOMPARE(store.tools(), CatalogTools{gitOnly});
        // A damaged cache file is passed over quietly and not reported as a load error.
        QVERIFY(!store.loadError());
    }

    // Data a source cannot use never replaces what it had, nor stops the other sources' merge.
    void damagedSourceDataIsRefused() {
        ToolboxStore store(quiet());
        store.start();
        CatalogTool gitOnly = entry(u"beta"_s, u"Beta"_s, QString());
        gitOnly.hosted = HostedOrigin{u"o/beta"_s, u"Beta"_s, QUrl(u"https://github.com/o/beta"_s), {}};
        StoreProbe::setSourceData(store, u"gitHub"_s, toJsonArray(CatalogTools{gitOnly}));
        // Kept for comparison, to show that refused data leaves the stored value as it was.
        QJsonValue kept = store.catalogue().sourceData(u"gitHub"_s);
        QCOMPARE(store.tools(), CatalogTools{gitOnly});
        QJsonObject escaping = gitOnly.toJson();
        // Ids become part of paths, such as that of the icon, so one that climbs out of its folder
        // is refused together with its data.
        escaping.insert(u"id"_s, u"../beta"_s);
        StoreProbe::setSourceData(store, u"gitHub"_s, QJsonArray{escaping});
        QCOMPARE(store.catalogue().sourceData(u"gitHub"_s), kept);
        // A different source must still be merged after the refusal, and the tool from before must
        // still be there.
        StoreProbe::setSourceData(store, u"updateFeeds"_s,
                                  QJsonObject{{u"beta"_s, QJsonObject{{u"build"_s, u"3"_s}}}});
        QCOMPARE(store.tools(), CatalogTools{gitOnly});
        QCOMPARE(store.appcasts().value(u"beta"_s).build, std::optional(u"3"_s));
    }

    void updateDetection_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("storeVersion"); // empty: no App Store record
        QTest::addColumn<QString>("installedVersion");
        QTest::addColumn<bool>("fromAppStore");
        QTest::addColumn<bool>("usesAppStore");
        QTest::addColumn<bool>("hasUpdate");
        // The parts of a version are compared as numbers: 10 is greater than 9, though "2.10"
        // sorts before "2.9" as text.
        QTest::newRow("store copy older") << QString() << u"2.10"_s << u"2.9"_s << true << true << true;
        QTest::newRow("store copy current") << QString() << u"2.10"_s << u"2.10"_s << true << true << false;
        // The App Store's 9.0 is ignored for a copy that did not come from there; 0.9 is compared
        // with the feed's 1.0.
        QTest::newRow("direct copy follows feed")
            << u"A.zip"_s << u"9.0"_s << u"0.9"_s << false << false << true;
        QTest::newRow("direct copy current") << u"A.zip"_s << u"9.0"_s << u"1.0"_s << false << false << false;
        // The feed's 1.0 is newer than 0.1, but a copy from the App Store is not updated from the
        // direct download.
        QTest::newRow("store copy without record")
            << u"A.zip"_s << QString() << u"0.1"_s << true << false << false;
        // The release says 1.0, but without a file there is nothing to install, so no update is
        // offered.
        QTest::newRow("no download of its own")
            << QString() << QString() << u"0.1"_s << false << false << false;
    }
    void updateDetection() {
        QFETCH(QString, file);
        QFETCH(QString, storeVersion);
        QFETCH(QString, installedVersion);
        QFETCH(bool, fromAppStore);
        QFETCH(bool, usesAppStore);
        QFETCH(bool, hasUpdate);
        ToolboxStore store(quiet());
        store.start();
        CatalogTool tool = entry(u"a"_s, u"A"_s, file);
        if (!storeVersion.isEmpty())
            tool.appStore = storeApp(u"A"_s, storeVersion);
        // hasUpdate() gets the tool as an argument, but updates() goes through the store's own
        // list, so the tool has to be in both.
        StoreProbe::setTools(store, {tool});
        StoreProbe::setInstalled(store, {{u"a"_s, copy(installedVersion, QString(), fromAppStore)}});
        QCOMPARE(store.usesAppStore(tool), usesAppStore);
        QCOMPARE(store.hasUpdate(tool), hasUpdate);
        QCOMPARE(store.updates().size(), hasUpdate ? 1 : 0);
    }

    // At the same version, the update feed's build decides over the download feed's.
    void updateFeedBuildDecides_data() {
        QTest::addColumn<QString>("releaseBuild");
        QTest::addColumn<QString>("feedBuild"); // empty: no update feed
        QTest::addColumn<bool>("hasUpdate");
        // The installed copy has build 5 in all three rows. Here the release has 5 as well, and
        // only the update feed's 6 makes an update.
        QTest::newRow("only the update feed is newer") << u"5"_s << u"6"_s << true;
        // The update feed's 5 equals the installed build, so the download feed's 6 is not
        // considered.
        QTest::newRow("only the download feed is newer") << u"6"_s << u"5"_s << false;
        // With no entry in the update feed, the release's 6 is compared with the installed 5.
        QTest::newRow("no update feed: download feed") << u"6"_s << QString() << true;
    }
    void updateFeedBuildDecides() {
        QFETCH(QString, releaseBuild);
        QFETCH(QString, feedBuild);
        QFETCH(bool, hasUpdate);
        ToolboxStore store(quiet());
        store.start();
        CatalogTool tool = entry(u"a"_s, u"A"_s);
        tool.release.build = releaseBuild;
        StoreProbe::setTools(store, {tool});
        // An empty build adds no entry, rather than an entry with an empty build.
        if (!feedBuild.isEmpty())
            StoreProbe::setSourceData(
                store, u"updateFeeds"_s,
                toJsonObject(AppcastMap{{u"a"_s, {feedBuild, std::nullopt, std::nullopt, std::nullopt}}}));
        // The version equals the release's 1.0, so the decision falls to the builds.
        StoreProbe::setInstalled(store, {{u"a"_s, copy(u"1.0"_s, u"5"_s)}});
        QCOMPARE(store.hasUpdate(tool), hasUpdate);
    }

    void notInstalledStoreEntry() {
        ToolboxStore store(quiet());
        store.start();
        CatalogTool tool = entry(u"a"_s, u"A"_s, QString());
        tool.appStore = storeApp(u"A"_s);
        // With nothing installed, the way to install decides: without a download file only the App
        // Store is left.
        QVERIFY(store.usesAppStore(tool));
        QVERIFY(!store.hasUpdate(tool));
        // The App Store record stays, yet the tool's own download now takes precedence.
        tool.release.file = u"A.zip"_s;
        QVERIFY(!store.usesAppStore(tool));
    }

    void buildsNotesAndIcons() {
        ToolboxStore store(quiet());
        store.start();
        // Set after start(), so it takes effect for icons only with the merge that the feed data
        // below sets off.
        store.settings().setValue(u"sourceURL"_s, u"/srv/mirror"_s);
        CatalogTool direct = entry(u"a"_s, u"A"_s);
        direct.release.build = u"10"_s;
        QCOMPARE(store.availableBuild(direct), std::optional(u"10"_s));
        QCOMPARE(store.releaseNotes(direct), ReleaseNotes{});
        // The update feed's build 12 takes the place of the release's 10, and its notes and link
        // now fill what was empty before.
        StoreProbe::setSourceData(
            store, u"updateFeeds"_s,
            toJsonObject(AppcastMap{{u"a"_s, {u"12"_s, std::nullopt, u"Neu"_s, QUrl(u"https://x.de/n"_s)}}}));
        QCOMPARE(store.availableBuild(direct), std::optional(u"12"_s));
        QCOMPARE(store.releaseNotes(direct), (ReleaseNotes{u"Neu"_s, QUrl(u"https://x.de/n"_s)}));
        QCOMPARE(store.iconURL(direct), std::optional(QUrl(u"file:///srv/mirror/assets/img/a.png"_s)));

        CatalogTool github = entry(u"g"_s, u"G"_s);
        github.hosted =
            HostedOrigin{u"o/g"_s, u"G"_s, QUrl(u"https://github.com/o/g"_s), u"## Neu\n- **Eins**"_s};
        // A tool with a hosted origin gets no icon address from the download source.
        QCOMPARE(store.iconURL(github), std::nullopt);
        // The Markdown becomes plain text: heading and bold marks go, the hyphen turns into a
        // bullet, and the link leads to the releases page below the project's address.
        QCOMPARE(store.releaseNotes(github),
                 (ReleaseNotes{u"Neu\n• Eins"_s, QUrl(u"https://github.com/o/g/releases"_s)}));

        CatalogTool onlyStore = entry(u"s"_s, u"S"_s, QString());
        onlyStore.appStore = storeApp(u"S"_s);
        onlyStore.appStore->artwork = QUrl(u"https://x.de/s.png"_s);
        // HTML is reduced to text: tags are removed and "&amp;" becomes "&". These notes carry no
        // link.
        onlyStore.appStore->releaseNotes = u"<p>Fehler &amp; mehr</p>"_s;
        QCOMPARE(store.iconURL(onlyStore), onlyStore.appStore->artwork);
        QCOMPARE(store.releaseNotes(onlyStore), (ReleaseNotes{u"Fehler & mehr"_s, std::nullopt}));

        // Icons belong to the source the catalogue was merged from: a changed setting counts from
        // the next merge on, and an unusable source gives none.
        store.settings().setValue(u"sourceURL"_s, u"~/x"_s);
        QCOMPARE(store.iconURL(direct), std::optional(QUrl(u"file:///srv/mirror/assets/img/a.png"_s)));
        // Even empty feed data sets off a merge, which picks up the unusable "~/x" and so leaves
        // the tool without an icon.
        StoreProbe::setSourceData(store, u"updateFeeds"_s, QJsonObject{});
        QCOMPARE(store.iconURL(direct), std::nullopt);
    }
};

TOOLBOX_TEST_MAIN(StoreTest)
#include "tst_store.moc"
