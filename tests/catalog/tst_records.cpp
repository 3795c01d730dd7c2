/*
 * Checks the catalog's records and rules on values held in memory: decoding and encoding JSON,
 * comparing versions, building download addresses, and deciding what an entry may do on a given
 * system. Most tests take a tool from one minimal release, change the fields that matter and
 * compare the answer with a literal. Decoding is tried both strictly, where bad input throws, and
 * leniently, where a bad entry yields no value and its neighbours survive. The tables hold the
 * edge cases, so a change of rule shows up as a named row. The German texts are compared word for
 * word and change together with the code that makes them.
 */
#include "catalog/AppSummaries.h"
#include "catalog/AppcastInfo.h"
#include "catalog/CatalogTool.h"
#include "catalog/JsonFields.h"
#include "catalog/NormalizedId.h"
#include "catalog/NumericCompare.h"
#include "catalog/ReleaseFeed.h"
#include "catalog/SourceTraits.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {
// Text that does not parse, or whose root is an array, gives an empty object here and no error.
// Check the literal when a test expects a throw, since an empty object lacks the required fields
// too.
QJsonObject object(const char *json) {
    return QJsonDocument::fromJson(json).object();
}

// The name matters beyond decoding: appNames() expects "Viewer" as the fallback for a tool without
// a file.
const char *minimalRelease = R"({"name":"Viewer","version":"1.0","file":"Viewer.zip","sha256":"ab"})";

// A tool with neither a store entry nor a hosted origin, so it counts as one from the download
// feed. The id stays "viewer" whatever the file is called; sourceTraits() relies on that for the
// icon's address.
CatalogTool toolWith(const QString &file, std::optional<QString> minOS = {},
                     std::optional<QString> arch = {}) {
    CatalogTool tool{u"viewer"_s, Release::fromJson(object(minimalRelease)), std::nullopt, std::nullopt};
    tool.release.file = file;
    tool.release.minOS = minOS;
    tool.release.arch = arch;
    return tool;
}
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row. QFETCH finds a column by its
// name and type, so both must match the addColumn call.
class RecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void releaseDecoding_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("minimal") << QByteArray(minimalRelease) << true;
        // An optional field that is null counts as absent, while a required one that is null is an
        // error, as a later row shows.
        QTest::newRow("optional null")
            << QByteArray(R"({"name":"A","version":"1","file":"","sha256":"","size":null})") << true;
        QTest::newRow("unknown key ignored")
            << QByteArray(R"({"name":"A","version":"1","file":"","sha256":"","extra":[1]})") << true;
        QTest::newRow("required missing") << QByteArray(R"({"name":"A","version":"1","file":""})") << false;
        QTest::newRow("required null")
            << QByteArray(R"({"name":"A","version":null,"file":"","sha256":""})") << false;
        // Optional means that the field may be missing, not that it may be malformed: a number
        // where text belongs rejects the whole release.
        QTest::newRow("optional wrong type")
            << QByteArray(R"({"name":"A","version":"1","file":"","sha256":"","size":12})") << false;
        QTest::newRow("boolean as text")
            << QByteArray(R"({"name":"A","version":"1","file":"","sha256":"","notarized":"true"})") << false;
        QTest::newRow("not an object") << QByteArray(R"(["name"])") << false;
    }
    void releaseDecoding() {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        auto value = QJsonDocument::fromJson(json);
        // The array is passed on as an array. Calling object() on it would give an empty object,
        // and the last row would then test missing fields instead of a wrong root type.
        QJsonValue root = value.isArray() ? QJsonValue(value.array()) : QJsonValue(value.object());
        bool decoded = true;
        try {
            Release::fromJson(root);
        } catch (const std::exception &) {
            decoded = false;
        }
        QCOMPARE(decoded, valid);
        // The lenient reader must accept exactly what the strict one accepts; it only reports a
        // failure as an empty value instead of throwing.
        QCOMPARE(Lenient<Release>::fromJson(root).value.has_value(), valid);
    }

    void urlAndIntegerFields() {
        auto app =
            R"({"trackId":9007199254740993,"name":"A","version":"1","isMac":true,"artwork":"https://x.de/a.png"})";
        // The number is 2^53 + 1, which a double cannot hold: read through one it would come back
        // as 9007199254740992.
        QCOMPARE(AppStoreApp::fromJson(object(app)).trackId, 9007199254740993LL);
        // A fraction is refused, not cut down to 1.
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            AppStoreApp::fromJson(object(R"({"trackId":1.5,"name":"A","version":"1","isMac":true})")));
        // "a.png" would parse as a relative address, but the field takes only one that stands on
        // its own.
        QVERIFY_THROWS_EXCEPTION(
            std::exception, AppStoreApp::fromJson(object(
                                R"({"trackId":1,"name":"A","version":"1","isMac":true,"artwork":"a.png"})")));
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            HostedOrigin::fromJson(object(R"({"repo":"o/n","appName":"N","pageURL":"not a url"})")));
    }

    void encodingRoundTrip() {
        CatalogTool plain = toolWith(u"Viewer.zip"_s);
        QJsonObject encoded = plain.toJson();
        // Absent parts leave no key behind. The hosted origin is stored under "github", not under
        // the name of its member.
        QVERIFY(!encoded.contains(u"appStore"_s));
        QVERIFY(!encoded.contains(u"github"_s));
        QVERIFY(!encoded.value(u"release"_s).toObject().contains(u"tagline"_s));
        QCOMPARE(CatalogTool::fromJson(encoded), plain);

        CatalogTool full = plain;
        full.release.tagline = u"Kurz"_s;
        full.release.notarized = false;
        // Values that are easily damaged on the way: the largest 64-bit number, a negative one,
        // false, and an address with a space in it.
        full.appStore = AppStoreApp{std::numeric_limits<qint64>::max(),
                                    u"A"_s,
                                    u"2"_s,
                                    false,
                                    QUrl(u"https://x.de/a b.png"_s),
                                    u"S"_s,
                                    u"12.0"_s,
                                    u"2024-01-02T00:00:00Z"_s,
                                    qint64(-5),
                                    u"N"_s};
        full.hosted = HostedOrigin{u"o/n"_s, u"N"_s, QUrl(u"https://github.com/o/n"_s), u"# notes"_s};
        QByteArray bytes =
            QJsonDocument(toJsonArray(CatalogTools{full, plain})).toJson(QJsonDocument::Compact);
        // This searches the whole text, so none of the sample values above may contain the letters
        // "null".
        QVERIFY(!bytes.contains("null"));
        QCOMPARE(listFromJson<CatalogTool>(QJsonDocument::fromJson(bytes).array()),
                 (CatalogTools{full, plain}));

        // The second entry has no field set. It must come back as an empty entry and not vanish
        // from the map.
        AppcastMap appcasts{{u"a"_s, {u"42"_s, std::nullopt, u"n"_s, QUrl(u"https://x.de/n"_s)}},
                            {u"b"_s, {}}};
        QCOMPARE(appcastsFromJson(toJsonObject(appcasts)), appcasts);
    }

    void feedDecoding() {
        auto feed = ReleaseFeed::decode(R"({"other":1,"apps":{
            "good":{"name":"Good","version":"1","file":"g.zip","sha256":"aa"},
            "nohash":{"name":"X","version":"1","file":"x.zip"},
            "numsize":{"name":"Y","version":"1","file":"y.zip","sha256":"","size":3},
            "null":null}})");
        // Broken entries keep their place in the map, so all four ids are counted here; only their
        // values are empty.
        QCOMPARE(feed.apps.size(), 4);
        int usable = 0;
        for (const auto &[id, lenient] : feed.apps)
            usable += lenient.value ? 1 : 0;
        // Only "good" is usable: "nohash" lacks sha256, "numsize" has a number for its size, and
        // "null" is no object.
        QCOMPARE(usable, 1);
        QCOMPARE(ReleaseFeed::decode(R"({"apps":{}})").apps.size(), 0);
        // Leniency ends at the single entry. A feed whose frame is wrong throws, and a missing
        // "apps" is such a case, while an empty "apps" object above is a valid feed without
        // entries.
        for (const char *bad : {"not json", "[1,2]", R"({"apps":[]})", R"({"apps":null})", "{}"})
            QVERIFY_THROWS_EXCEPTION(std::exception, ReleaseFeed::decode(bad));
    }

    // Marks are dropped and not spelled out, so "ä" becomes "a" and not "ae". Letters are lowered,
    // digits stay, and spaces, hyphens and signs vanish.
    void normalizedIds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::newRow("umlaut and digit") << u"Foto Läufer 2"_s << u"fotolaufer2"_s;
        QTest::newRow("accents and hyphen") << u"Résumé-Tool 2"_s << u"resumetool2"_s;
        QTest::newRow("capital umlaut") << u"ÄRGER"_s << u"arger"_s;
        QTest::newRow("punctuation and signs") << u"A+B & C!"_s << u"abc"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void normalizedIds() {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QCOMPARE(normalizedID(name), id);
    }

    void numericComparison_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("1.10 > 1.9") << u"1.10"_s << u"1.9"_s << 1;
        QTest::newRow("2.0 > 1.99") << u"2.0"_s << u"1.99"_s << 1;
        QTest::newRow("10 > 9") << u"10"_s << u"9"_s << 1;
        // When one text is the beginning of the other, the longer one is greater; "1.2.0" and
        // "1.2" are therefore not equal.
        QTest::newRow("1.2.0 > 1.2") << u"1.2.0"_s << u"1.2"_s << 1;
        QTest::newRow("equal") << u"3.1"_s << u"3.1"_s << 0;
        // After the equal "1", the letters compare by code: "a" is 97 and "B" is 66. Ignoring case
        // would turn the result round.
        QTest::newRow("case-sensitive") << u"1a"_s << u"1B"_s << 1;
        // Twenty digits against twenty-one, both beyond 64 bits, so digit runs cannot be compared
        // by converting them to an integer.
        QTest::newRow("long digit run") << u"99999999999999999999"_s << u"100000000000000000000"_s << -1;
        QTest::newRow("empty smaller") << QString() << u"0"_s << -1;
    }
    void numericComparison() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(numericCompare(a, b), order);
        // Swapping the sides must flip the sign, and the result must be exactly -1, 0 or 1, not
        // just any negative or positive number.
        QCOMPARE(numericCompare(b, a), -order);
    }

    // An empty base stands for no base at all, and an empty expected text for no address.
    void downloadUrl_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QString server = u"https://dl.example.de/"_s;
        QTest::newRow("absolute https")
            << u"https://cdn.example.de/x/A.zip"_s << server << u"https://cdn.example.de/x/A.zip"_s;
        QTest::newRow("https without base")
            << u"https://cdn.example.de/A.zip"_s << QString() << u"https://cdn.example.de/A.zip"_s;
        QTest::newRow("relative") << u"A.zip"_s << server << u"https://dl.example.de/A.zip"_s;
        QTest::newRow("sub folder") << u"sub/x.zip"_s << server << u"https://dl.example.de/sub/x.zip"_s;
        // The "#" must become %23, otherwise "1.zip" would be read as the address's fragment and
        // the request would ask for "My App".
        QTest::newRow("encoded") << u"My App#1.zip"_s << server
                                 << u"https://dl.example.de/My%20App%231.zip"_s;
        QTest::newRow("local folder")
            << u"A.zip"_s << u"file:///srv/mirror/"_s << u"file:///srv/mirror/A.zip"_s;
        QTest::newRow("dot dot") << u"../x.zip"_s << server << QString();
        // This path would resolve to x.zip inside the base, yet it is refused: any ".." in it is
        // enough.
        QTest::newRow("inner dot dot") << u"a/../x.zip"_s << server << QString();
        QTest::newRow("no base") << u"A.zip"_s << QString() << QString();
        // Only https counts as absolute. Anything else is a path below the base, so the host stays
        // dl.example.de.
        QTest::newRow("http is relative")
            << u"http://evil.de/A.zip"_s << server << u"https://dl.example.de/http://evil.de/A.zip"_s;
        // The test for https is case-sensitive, so this is a relative path, and without a base it
        // gives nothing.
        QTest::newRow("HTTPS capitals are relative") << u"HTTPS://x.de/A.zip"_s << QString() << QString();
    }
    void downloadUrl() {
        QFETCH(QString, file);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        auto url = toolWith(file).downloadURL(base.isEmpty() ? std::nullopt : std::optional(QUrl(base)));
        // Fully encoded, because the default form of toString() would show %20 as a plain space.
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), expected);
    }

    void appNames() {
        QCOMPARE(toolWith(u"Viewer.beta.zip"_s).appName(), u"Viewer"_s);
        QCOMPARE(toolWith(u"sub/Sample-2.1.zip"_s).appName(), u"Sample"_s);
        QCOMPARE(toolWith(u"Plain"_s).appName(), u"Plain"_s);
        // Without a file the release's own name is used.
        QCOMPARE(toolWith(QString()).appName(), u"Viewer"_s);
        // A hosted origin brings the app's name with it, and that wins over the file's name.
        CatalogTool github = toolWith(u"Other-mac.zip"_s);
        github.hosted = HostedOrigin{u"o/n"_s, u"Bundle Name"_s, QUrl(u"https://github.com/o/n"_s), {}};
        QCOMPARE(github.appName(), u"Bundle Name"_s);
    }

    // Every row is judged for a Mac running major version 14; an empty reason means that the tool
    // is supported.
    void unsupportedReasons_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("minOS");
        QTest::addColumn<QString>("arch");
        QTest::addColumn<bool>("iPhoneApp");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing") << u"A.zip"_s << QString() << QString() << false << QString();
        QTest::newRow("new enough") << u"A.zip"_s << u"macOS 13.5"_s << QString() << false << QString();
        QTest::newRow("too old") << u"A.zip"_s << u"macOS 15.0"_s << QString() << false
                                 << u"Benötigt macOS 15.0"_s;
        // A requirement without a number cannot be compared and so blocks nothing.
        QTest::newRow("no digits") << u"A.zip"_s << u"neueste"_s << QString() << false << QString();
        QTest::newRow("silicon") << u"A.zip"_s << QString() << u"Apple Silicon"_s << false
                                 << u"Benötigt einen Mac mit Apple Silicon"_s;
        // Naming Apple Silicon blocks a tool only if Intel is not named as well.
        QTest::newRow("universal") << u"A.zip"_s << QString() << u"Universal (Apple Silicon + Intel)"_s
                                   << false << QString();
        QTest::newRow("silicon, intel")
            << u"A.zip"_s << QString() << u"Apple Silicon, Intel"_s << false << QString();
        // Two reasons apply here, and the one about iPhone apps is given first. In the next row
        // the tool has a file of its own, so the store entry no longer matters and the system
        // version decides.
        QTest::newRow("iPhone first") << QString() << u"macOS 99"_s << QString() << true
                                      << u"iPhone-/iPad-Apps benötigen einen Mac mit Apple Silicon"_s;
        QTest::newRow("iPhone with own file")
            << u"A.zip"_s << u"macOS 99"_s << QString() << true << u"Benötigt macOS 99"_s;
    }
    void unsupportedReasons() {
        QFETCH(QString, file);
        QFETCH(QString, minOS);
        QFETCH(QString, arch);
        QFETCH(bool, iPhoneApp);
        QFETCH(QString, reason);
        CatalogTool tool = toolWith(file, minOS.isEmpty() ? std::nullopt : std::optional(minOS),
                                    arch.isEmpty() ? std::nullopt : std::optional(arch));
        if (iPhoneApp)
            tool.appStore = AppStoreApp{1, u"A"_s, u"1"_s, false, {}, {}, {}, {}, {}, {}};
        QCOMPARE(tool.unsupportedReason(14).value_or(QString()), reason);
    }

    // Without an argument the system version comes from the environment variable. It is read on
    // every call, as two calls in one process see two values, and of "14.2" only the major part
    // needs to reach 14.
    void systemVersionOverride() {
        CatalogTool tool = toolWith(u"A.zip"_s, u"macOS 14.0"_s);
        qputenv("TOOLBOX_OS_VERSION", "13");
        QCOMPARE(tool.unsupportedReason(), std::optional(u"Benötigt macOS 14.0"_s));
        qputenv("TOOLBOX_OS_VERSION", "14.2");
        QCOMPARE(tool.unsupportedReason(), std::nullopt);
        // The variable holds for the whole process, so it is removed before later tests run.
        qunsetenv("TOOLBOX_OS_VERSION");
        QCOMPARE(tool.requiredMajorOS(), std::optional<qint64>(14));
    }

    // The version decides first. The build is a tie-breaker for equal versions, and only if both
    // sides have one.
    void newerThanInstalled_data() {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("offeredBuild");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("installedBuild");
        QTest::addColumn<bool>("newer");
        QTest::newRow("version greater") << u"1.10"_s << QString() << u"1.9"_s << u"5"_s << true;
        // The higher build, 99 against 5, does not make up for the lower version.
        QTest::newRow("version smaller") << u"1.9"_s << u"99"_s << u"1.10"_s << u"5"_s << false;
        QTest::newRow("build greater") << u"2.0"_s << u"43"_s << u"2.0"_s << u"42"_s << true;
        QTest::newRow("build shapes differ") << u"2.0"_s << u"1.0.43"_s << u"2.0"_s << u"42"_s << false;
        QTest::newRow("no build on offer") << u"2.0"_s << QString() << u"2.0"_s << u"42"_s << false;
        // numericCompare() ranks an empty text below "43", so an empty installed build has to be
        // treated as unknown before comparing; otherwise this would be offered as an update.
        QTest::newRow("installed build empty") << u"2.0"_s << u"43"_s << u"2.0"_s << QString() << false;
        QTest::newRow("1.2.0 over 1.2") << u"1.2.0"_s << QString() << u"1.2"_s << QString() << true;
        QTest::newRow("same build") << u"2.0"_s << u"42"_s << u"2.0"_s << u"42"_s << false;
    }
    void newerThanInstalled() {
        QFETCH(QString, offered);
        QFETCH(QString, offeredBuild);
        QFETCH(QString, installed);
        QFETCH(QString, installedBuild);
        QFETCH(bool, newer);
        CatalogTool tool = toolWith(u"A.zip"_s);
        tool.release.version = offered;
        InstalledApp copy{QUrl::fromLocalFile(u"/x/A.app"_s), installed, installedBuild, {}, false};
        QCOMPARE(tool.isNewer(copy, offeredBuild.isEmpty() ? std::nullopt : std::optional(offeredBuild)),
                 newer);
    }

    // What an origin decides for its entries: the signing team and the identity rule guard every
    // install, the page stands in for an install the toolbox cannot do.
    void sourceTraits() {
        const QString team = u"TEAM123456"_s;
        const QUrl base(u"https://example.org/"_s);
        CatalogTool feed = toolWith(u"Viewer.zip"_s);
        QCOMPARE(SourceTraits::requiredTeam(feed, team), team);
        QVERIFY(!SourceTraits::foreignIdentity(feed));
        QCOMPARE(SourceTraits::badge(feed), std::nullopt);
        QCOMPARE(SourceTraits::pageInsteadOfInstall(feed), std::nullopt);
        // The icon's path is built from the tool's id, not from its file or name.
        QCOMPARE(SourceTraits::iconURL(feed, base), QUrl(u"https://example.org/assets/img/viewer.png"_s));

        CatalogTool github = toolWith(u"https://example.org/Tool.zip"_s);
        github.hosted =
            HostedOrigin{u"owner/tool"_s, u"Tool"_s, QUrl(u"https://github.com/owner/tool"_s), u"*new*"_s};
        QCOMPARE(SourceTraits::requiredTeam(github, team), std::nullopt);
        QVERIFY(SourceTraits::foreignIdentity(github));
        QCOMPARE(SourceTraits::badge(github), u"GitHub"_s);
        QCOMPARE(SourceTraits::label(github), u"GitHub (owner/tool)"_s);
        QCOMPARE(SourceTraits::projectHost(github), u"GitHub"_s);
        QCOMPARE(SourceTraits::projectHost(feed), std::nullopt);
        // The page stands in even though this entry has a file to download.
        QCOMPARE(SourceTraits::pageInsteadOfInstall(github), github.hosted->pageURL);
        QCOMPARE(SourceTraits::iconURL(github, base), std::nullopt);
        QCOMPARE(SourceTraits::ownNotes(github)->url, QUrl(u"https://github.com/owner/tool/releases"_s));
        QCOMPARE(SourceTraits::noDownloadHint(github), std::nullopt);
        // From here on the tool has no file, and the GitLab copy below inherits that; its hint
        // depends on it.
        github.release.file.clear();
        QVERIFY(SourceTraits::noDownloadHint(github));
        QCOMPARE(SourceTraits::securityNote(github, false), std::nullopt);
        // Another host speaks in its own name; a cache from before there was a choice is GitHub's.
        CatalogTool gitlab = github;
        gitlab.hosted->host = u"GitLab"_s;
        QCOMPARE(SourceTraits::badge(gitlab), u"GitLab"_s);
        QCOMPARE(SourceTraits::noDownloadHint(gitlab), u"Kein macOS-Download – Anleitung auf GitLab"_s);
        QCOMPARE(SourceTraits::requiredTeam(gitlab, team), std::nullopt);
        QCOMPARE(CatalogTool::fromJson(gitlab.toJson()), gitlab);
        QJsonObject cached = github.toJson();
        QJsonObject origin = cached.value(u"github"_s).toObject();
        origin.remove(u"host"_s);
        cached.insert(u"github"_s, origin);
        QCOMPARE(CatalogTool::fromJson(cached).hosted->host, u"GitHub"_s);

        // Fields not set here keep their defaults.
        AppStoreApp app;
        app.trackId = 42;
        app.name = u"Viewer"_s;
        app.version = u"2.0"_s;
        app.artwork = QUrl(u"https://example.org/art.png"_s);
        CatalogTool both = feed;
        both.appStore = app;
        // In the download feed as well: the feed's entry, with the App Store as a second page.
        QCOMPARE(SourceTraits::badge(both), std::nullopt);
        QCOMPARE(SourceTraits::requiredTeam(both, team), team);
        QCOMPARE(SourceTraits::storePage(both), app.storeURL());
        QCOMPARE(SourceTraits::storeVersion(both), u"2.0"_s);
        QCOMPARE(SourceTraits::securityNote(both, true), std::nullopt);
        QVERIFY(SourceTraits::securityNote(both, false));
        // A tool made from the store entry alone: the page replaces the install and the artwork
        // serves as icon, whereas the feed's tool above kept its team and had no badge.
        CatalogTool storeOnly = app.asTool();
        QCOMPARE(SourceTraits::badge(storeOnly), u"App Store"_s);
        QCOMPARE(SourceTraits::pageInsteadOfInstall(storeOnly), app.storeURL());
        QCOMPARE(SourceTraits::iconURL(storeOnly, base), app.artwork);
    }

    void summaries() {
        // The count is fixed on purpose of the comparison, so adding or removing a summary means
        // changing it here as well.
        QCOMPARE(appSummaries().size(), 9);
        // appSummaries() is called anew for the start and the end, so it must hand out the same
        // map each time; iterators of two copies could not be compared.
        for (auto it = appSummaries().cbegin(); it != appSummaries().cend(); ++it) {
            // Both bounds are allowed lengths, counted in UTF-16 units.
            QVERIFY2(it.value().size() >= 36 && it.value().size() <= 57, qPrintable(it.value()));
            // A key must already be in its normalised form: "Foto Läufer 2" would fail here,
            // "fotolaufer2" passes.
            QCOMPARE(normalizedID(it.key()), it.key());
        }
    }
};

TOOLBOX_TEST_MAIN(RecordsTest)
#include "tst_records.moc"
