/*
 * Checks the texts, menus, placements and images that the presenters derive from a ToolboxStore
 * and a catalogue entry, without building any view. The table tests name an entry shape; helpers
 * turn it into a CatalogTool, start a store with background tasks off and plant an installed
 * version or phase through StoreProbe. The presenter functions are then called directly and their
 * results flattened to strings or ints for comparison with the row. Planting comes after start()
 * and before the presenter call, since the presenters read the store's state at that moment. The
 * expected texts are the German ones the user sees, so a change of wording has to be made here
 * too.
 */
#include "store/Settings.h"
#include "support/BundleFactory.h"
#include "support/StoreProbe.h"
#include "support/TestEnvironment.h"
#include "ui/FooterPresenter.h"
#include "ui/PanelPlacement.h"
#include "ui/PanelPresenter.h"
#include "ui/RowPresenter.h"
#include "ui/Symbols.h"
#include "ui/TrayIcon.h"

#include <QFontMetricsF>
#include <QProcess>
#include <QRegularExpression>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using RowPresenter::Tone;

// QtTest keeps table values in QVariant, so addColumn and QFETCH need this type declared as a
// metatype. The declaration has to stand at global scope and before the first use.
Q_DECLARE_METATYPE(std::optional<Phase>)

namespace {
// Builds the plain direct download: a release with a file, and neither an App Store record nor a
// hosted origin. The other shapes are made by changing this one.
CatalogTool entry(const QString &file) {
    Release release;
    release.name = u"Viewer"_s;
    release.version = u"2.0"_s;
    release.file = file;
    return {u"viewer"_s, release, std::nullopt, std::nullopt};
}

// The entry in one of the shapes the tables name.
CatalogTool shaped(const QString &shape) {
    // "direct" has no branch below and comes back as this base entry. A misspelt shape would do
    // the same without any error, so a new table row has to use a name tested here.
    CatalogTool tool = entry(u"Viewer.zip"_s);
    // The store version 3.0 differs from the release's 2.0 on purpose: an expected text then shows
    // which of the two the presenter used.
    AppStoreApp app{7, u"Viewer"_s, u"3.0"_s, true, {}, {}, {}, {}, {}, {}};
    if (shape == u"store copy"_s || shape == u"store+file"_s)
        tool.appStore = app;
    // Clearing the file is the sole difference from "store+file". It leaves the App Store as the
    // one place to get the app from.
    if (shape == u"store only"_s) {
        tool.appStore = app;
        tool.release.file.clear();
    }
    // A system version beyond what the test machine runs makes the entry unsupported.
    if (shape == u"too new"_s)
        tool.release.minOS = u"macOS 99"_s;
    if (shape == u"github"_s || shape == u"github+file"_s) {
        // Without a download the version is a dash instead of a number. The details show that
        // dash, while RowPresenter::version() must return nothing for it.
        if (shape == u"github"_s) {
            tool.release.file.clear();
            tool.release.version = u"–"_s;
        }
        tool.hosted = HostedOrigin{u"o/v"_s, u"Viewer"_s, QUrl(u"https://github.com/o/v"_s), {}};
    }
    return tool;
}

// Plants one installed record under the tool's id. The path is merely a value that the "Ort" row
// repeats; no bundle is created there.
void markInstalled(ToolboxStore &store, const CatalogTool &tool, const QString &version, bool fromStore,
                   const QString &build = {}) {
    StoreProbe::setInstalled(
        store,
        {{tool.id, InstalledApp{QUrl::fromLocalFile(u"/A/Viewer.app"_s), version, build, {}, fromStore}}});
}
// A store in which the entry is installed in the version (none when empty) and in the phase.
std::unique_ptr<ToolboxStore> storeFor(const CatalogTool &tool, const QString &shape,
                                       const QString &installed, const std::optional<Phase> &phase) {
    // With background tasks off, no scheduled refresh can change the planted state between setup
    // and comparison.
    auto store = std::make_unique<ToolboxStore>(ToolboxStore::Options{.startBackgroundTasks = false});
    store->start();
    // Only "store copy" counts as installed from the App Store. A "store+file" entry with an
    // installed version would be treated as a direct download.
    if (!installed.isEmpty())
        markInstalled(*store, tool, installed, shape == u"store copy"_s);
    if (phase)
        StoreProbe::setPhase(*store, tool.id, *phase);
    return store;
}
} // namespace

// QtTest runs a slot once for each row of the slot with the same name plus _data. The column names
// and types there must match the QFETCH lines, and the values must follow the column order.
class PresenterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and again before each table row, so rows do not depend on the
    // order in which they run.
    void init() { testEnvironment().reset(); }

    // Each row: the entry's shape, the installed version (empty: not installed), an optional phase,
    // and the status text, tone and badge the row shows.
    void statusAndBadge_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<std::optional<Phase>>("phase");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("badge");
        const std::optional<Phase> none;
        // 0.426 is 42.6 %, and the expected 42 shows that the fraction is cut off; rounding would
        // give 43.
        QTest::newRow("downloading drops decimals")
            << u"direct"_s << QString() << std::optional(Phase::downloading(0.426))
            << u"Wird geladen … 42 %"_s << int(Tone::accent) << QString();
        // Cutting off also keeps 99.9 % from being shown as 100 % while the download is still
        // going on. The installed 1.0 would otherwise offer an update, so this row shows as well
        // that the phase comes first.
        QTest::newRow("downloading 0.999")
            << u"direct"_s << u"1.0"_s << std::optional(Phase::downloading(0.999)) << u"Wird geladen … 99 %"_s
            << int(Tone::accent) << QString();
        QTest::newRow("verifying") << u"direct"_s << QString() << std::optional(Phase::verifying())
                                   << u"Wird geprüft …"_s << int(Tone::accent) << QString();
        QTest::newRow("installing") << u"direct"_s << QString() << std::optional(Phase::installing())
                                    << u"Wird installiert …"_s << int(Tone::accent) << QString();
        QTest::newRow("update") << u"direct"_s << u"1.0"_s << none << u"Update auf 2.0 verfügbar"_s
                                << int(Tone::accent) << QString();
        // An empty status stands for no status at all. The tone 0 is then a filler, because the
        // test compares the tone only when a status was returned.
        QTest::newRow("current") << u"direct"_s << u"2.0"_s << none << QString() << 0 << QString();
        // For a copy from the App Store the store's 3.0 is offered, not the release's 2.0.
        QTest::newRow("store update") << u"store copy"_s << u"1.0"_s << none << u"Update auf 3.0 verfügbar"_s
                                      << int(Tone::accent) << u"App Store"_s;
        QTest::newRow("unsupported") << u"too new"_s << QString() << none << u"Benötigt macOS 99"_s
                                     << int(Tone::orange) << QString();
        // The system requirement is reported only as long as the app is not installed; here the
        // installed 2.0 equals the release, so nothing is left to say.
        QTest::newRow("unsupported but installed")
            << u"too new"_s << u"2.0"_s << none << QString() << 0 << QString();
        QTest::newRow("github without download")
            << u"github"_s << QString() << none << u"Kein macOS-Download – Anleitung auf GitHub"_s
            << int(Tone::tertiary) << u"GitHub"_s;
        QTest::newRow("store only, not installed")
            << u"store only"_s << QString() << none << QString() << 0 << u"App Store"_s;
        // The store record alone does not earn the badge: with a file to download and no store
        // copy installed, the entry counts as a direct download.
        QTest::newRow("store record with download")
            << u"store+file"_s << QString() << none << QString() << 0 << QString();
    }
    void statusAndBadge() {
        QFETCH(QString, shape);
        QFETCH(QString, installed);
        QFETCH(std::optional<Phase>, phase);
        QFETCH(QString, status);
        QFETCH(int, tone);
        QFETCH(QString, badge);

        CatalogTool tool = shaped(shape);
        auto owned = storeFor(tool, shape, installed, phase);
        const ToolboxStore &store = *owned;

        auto shown = RowPresenter::status(store, tool);
        // A missing status and an empty text compare as equal here, and so do a missing and an
        // empty badge below.
        QCOMPARE(shown ? shown->text : QString(), status);
        if (shown)
            QCOMPARE(int(shown->tone), tone);
        QCOMPARE(RowPresenter::sourceBadge(store, tool).value_or(QString()), badge);
        if (shape == u"github"_s)
            QCOMPARE(RowPresenter::version(store, tool), std::nullopt);
    }

    // The actions column: its kind, the primary button and the "…" menu, by the entry's state.
    void actions_data() {
        // The kind travels as an int, which spares a metatype declaration for the enum. In the
        // menu column "-" stands for a separator.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<std::optional<Phase>>("phase");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("menu");
        using K = RowPresenter::ActionKind;
        const std::optional<Phase> none;
        const QStringList noMenu;
        QTest::newRow("downloading") << u"direct"_s << QString() << std::optional(Phase::downloading(0.5))
                                     << int(K::progress) << QString() << noMenu;
        // The running phase wins over the installed state: version 1.0 is installed and outdated,
        // yet there is neither a button nor a menu until the phase ends.
        QTest::newRow("verifying") << u"direct"_s << u"1.0"_s << std::optional(Phase::verifying())
                                   << int(K::spinner) << QString() << noMenu;
        QTest::newRow("current") << u"direct"_s << u"2.0"_s << none << int(K::installed) << u"Öffnen"_s
                                 << QStringList{u"Öffnen"_s, u"Im Dateimanager zeigen"_s, u"-"_s,
                                                u"Deinstallieren …"_s};
        // The pending update takes over the primary button, and opening the app stays reachable
        // through the menu.
        QTest::newRow("update") << u"direct"_s << u"1.0"_s << none << int(K::installed) << u"Aktualisieren"_s
                                << QStringList{u"Öffnen"_s, u"Im Dateimanager zeigen"_s,
                                               u"Auf 2.0 aktualisieren"_s, u"-"_s, u"Deinstallieren …"_s};
        // An App Store copy cannot be updated from here, so button and menu lead to the store and
        // no "Auf 3.0 aktualisieren" is offered.
        QTest::newRow("store update")
            << u"store copy"_s << u"1.0"_s << none << int(K::installed) << u"App Store"_s
            << QStringList{u"Öffnen"_s, u"Im Dateimanager zeigen"_s, u"Im App Store zeigen"_s, u"-"_s,
                           u"Deinstallieren …"_s};
        QTest::newRow("github installed")
            << u"github+file"_s << u"2.0"_s << none << int(K::installed) << u"Öffnen"_s
            << QStringList{u"Öffnen"_s, u"Im Dateimanager zeigen"_s, u"Auf GitHub zeigen"_s, u"-"_s,
                           u"Deinstallieren …"_s};
        QTest::newRow("install") << u"direct"_s << QString() << none << int(K::install) << u"Installieren"_s
                                 << noMenu;
        QTest::newRow("unsupported") << u"too new"_s << QString() << none << int(K::unavailable) << QString()
                                     << noMenu;
        // With no file there is nothing to install, so the button opens the project page. The same
        // holds for the store page in the next row.
        QTest::newRow("github page") << u"github"_s << QString() << none << int(K::projectPage) << u"GitHub"_s
                                     << noMenu;
        QTest::newRow("store page") << u"store only"_s << QString() << none << int(K::appStore)
                                    << u"App Store"_s << noMenu;
    }
    void actions() {
        QFETCH(QString, shape);
        QFETCH(QString, installed);
        QFETCH(std::optional<Phase>, phase);
        QFETCH(int, kind);
        QFETCH(QString, button);
        QFETCH(QStringList, menu);
        CatalogTool tool = shaped(shape);
        auto owned = storeFor(tool, shape, installed, phase);
        const ToolboxStore &store = *owned;
        auto offered = RowPresenter::actions(store, tool);
        QCOMPARE(int(offered.kind), kind);
        QCOMPARE(offered.button ? offered.button->title : QString(), button);
        QStringList titles;
        // A separator is recognised by its command, so its title does not matter.
        for (const auto &item : offered.menu)
            titles.append(item.command == RowPresenter::Command::separator ? u"-"_s : item.title);
        QCOMPARE(titles, menu);
        // Every menu expected above ends with the uninstall item, and that item has to be marked
        // as destructive.
        if (!offered.menu.isEmpty())
            QVERIFY(offered.menu.last().destructive);
        // The 0.5 is the fraction of the single downloading row. Another downloading row with a
        // different fraction would need its own column for it.
        if (phase && phase->kind == Phase::Kind::downloading)
            QCOMPARE(offered.progress, 0.5);
    }

    void details_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("installed"); // "version/build"
        QTest::addColumn<QStringList>("rows");  // "Label=Value"
        // The rows are put together from these blocks in display order: head, installed version,
        // release, needs, security, place. The comparison is sensitive to order, so moving a row
        // in the presenter fails the test.
        const QStringList head{u"Beschreibung=Notizen."_s, u"Quelle=download.quenlor.de"_s,
                               u"Verfügbar=2.0"_s};
        const QStringList release{u"Veröffentlicht=5. März 2024"_s, u"Größe=9,2 MB"_s};
        const QStringList needs{u"Voraussetzung=macOS 12"_s, u"Architektur=arm64"_s};
        const QStringList signedByMaker{u"Sicherheit=Developer ID, notarisiert, SHA-256 geprüft"_s};
        const QStringList place{u"Ort=/A/Viewer.app"_s};
        QTest::newRow("direct, not installed")
            << u"direct"_s << QString() << head + release + needs + signedByMaker;
        // "1.0/42" is split into version 1.0 and build 42 and shown as "1.0 (42)". The next two
        // rows leave out the brackets, once because the build repeats the version and once because
        // it is empty.
        QTest::newRow("installed, build differs")
            << u"direct"_s << u"1.0/42"_s
            << head + QStringList{u"Installiert=1.0 (42)"_s} + release + needs + signedByMaker + place;
        QTest::newRow("installed, build equals version")
            << u"direct"_s << u"1.0/1.0"_s
            << head + QStringList{u"Installiert=1.0"_s} + release + needs + signedByMaker + place;
        QTest::newRow("installed, no build")
            << u"direct"_s << u"1.0/"_s
            << head + QStringList{u"Installiert=1.0"_s} + release + needs + signedByMaker + place;
        // Date, size and security describe the downloadable file, so they are dropped for a store
        // copy even though details() fills them in. The system and architecture rows remain.
        QTest::newRow("app store copy") << u"store copy"_s << u"1.0/"_s
                                        << QStringList{u"Beschreibung=Notizen."_s, u"Quelle=App Store"_s,
                                                       u"Verfügbar=3.0"_s, u"Installiert=1.0"_s} +
                                               needs + place;
        // There is no file whose signature or checksum could be described, so the security row is
        // missing.
        QTest::newRow("github without download")
            << u"github"_s << QString()
            << QStringList{u"Beschreibung=Notizen."_s, u"Quelle=GitHub (o/v)"_s, u"Verfügbar=–"_s} + release +
                   needs;
        QTest::newRow("github with download")
            << u"github+file"_s << QString()
            << QStringList{u"Beschreibung=Notizen."_s, u"Quelle=GitHub (o/v)"_s, u"Verfügbar=2.0"_s} +
                   release + needs +
                   QStringList{u"Sicherheit=SHA-256 von GitHub geprüft, ohne Developer-ID-Signatur"_s};
    }
    void details() {
        QFETCH(QString, shape);
        QFETCH(QString, installed);
        QFETCH(QStringList, rows);
        CatalogTool tool = shaped(shape);
        // The fields are set after shaped() and are the same for all rows, so differences between
        // the expected lists come from the shape and the installed version alone. The minOS here
        // would replace the one of "too new".
        tool.release.tagline = u"Notizen."_s;
        tool.release.date = u"2024-03-05T10:00:00Z"_s;
        tool.release.size = u"9,2 MB"_s;
        tool.release.minOS = u"macOS 12"_s;
        tool.release.arch = u"arm64"_s;
        // Set for the GitHub shapes too, where the security row must still say that there is no
        // Developer ID signature.
        tool.release.notarized = true;
        // A custom source does not change the "Quelle" row.
        Settings().setValue(u"sourceURL"_s, u"https://mirror.example.org/"_s);
        ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
        store.start();
        // Section 0 is the version and the rest the build, so "1.0/" gives an empty build. An
        // empty string means not installed.
        if (!installed.isEmpty())
            markInstalled(store, tool, installed.section(u'/', 0, 0), shape == u"store copy"_s,
                          installed.section(u'/', 1));
        QStringList shown;
        for (const auto &row : RowPresenter::details(store, tool))
            shown.append(row.label + u'=' + row.value);
        QCOMPARE(shown, rows);
    }

    void germanDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("date") << u"2024-03-05"_s << u"5. März 2024"_s;
        // The day is taken as written. Converted to local time three hours ahead of UTC, this
        // moment would already fall on 6 March.
        QTest::newRow("timestamp") << u"2024-03-05T23:59:59+02:00"_s << u"5. März 2024"_s;
        QTest::newRow("trailing text") << u"2024-12-31 irgendwas"_s << u"31. Dezember 2024"_s;
        QTest::newRow("not a date") << u"gestern"_s << u"gestern"_s;
        // The text has the right form but names no real day, so it is returned unchanged instead
        // of being moved into March.
        QTest::newRow("impossible day") << u"2024-02-30"_s << u"2024-02-30"_s;
        // Month and day need two digits each; other spellings come back unchanged.
        QTest::newRow("short") << u"2024-3-5"_s << u"2024-3-5"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void germanDate() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(RowPresenter::germanDate(text), shown);
    }

    void confirmation() {
        ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
        store.start();
        CatalogTool tool = entry(u"Viewer.zip"_s);
        using RowPresenter::ConfirmKind;
        // Nothing is running yet, but the update text says so all the same: it does not look at
        // the store's state. The uninstall text does, as the second half of the test shows.
        auto update = RowPresenter::confirmation(store, tool, ConfirmKind::update);
        QCOMPARE(update.message, u"Viewer läuft gerade und wird für das Update beendet."_s);
        QCOMPARE(update.button, u"Beenden & aktualisieren"_s);
        QVERIFY(!update.destructive);
        auto uninstall = RowPresenter::confirmation(store, tool, ConfirmKind::uninstall);
        QCOMPARE(uninstall.message, u"Viewer in den Papierkorb legen?"_s);
        QCOMPARE(uninstall.button, u"Deinstallieren"_s);
        QVERIFY(uninstall.destructive);
        // A running copy is said to be quit first.
        QString bundle = makeBundle(testEnvironment().userApplications(), u"Viewer"_s,
                                    {.bundleID = uniqueBundleID(u"viewer"_s), .executable = u"viewer"_s});
        // The process is started from inside the bundle, so that the store can tie it to the
        // installed app.
        QProcess running;
        running.start(bundle + u"/Contents/MacOS/viewer"_s, {u"30"_s});
        QVERIFY(running.waitForStarted());
        // The entry has to be in the catalogue before the rescan, which then finds the bundle on
        // disk. The running copy may be noticed a little later, hence the waiting check before the
        // message is compared.
        StoreProbe::setTools(store, {tool});
        store.rescan();
        QTRY_VERIFY(store.runningApp(tool));
        QCOMPARE(RowPresenter::confirmation(store, tool, ConfirmKind::uninstall).message,
                 u"Viewer wird beendet und in den Papierkorb gelegt."_s);
        // Ends the process before the test returns. If a check above fails, the function returns
        // early and the QProcess destructor kills it instead.
        running.kill();
        running.waitForFinished();
    }

    void search_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        // The names stand in the order of the catalogue below, so these rows also show that
        // filtering keeps that order.
        const QStringList all{u"Äpfel"_s, u"Notizwerk"_s, u"Textlupe"_s};
        QTest::newRow("empty") << QString() << all;
        QTest::newRow("only blanks") << u" \t "_s << all;
        QTest::newRow("name, any case, blanks around") << u"  NOTIZ\t"_s << QStringList{u"Notizwerk"_s};
        QTest::newRow("tagline") << u"vergleich"_s << QStringList{u"Textlupe"_s};
        // The entry's id is "apfel", so this row proves two things: an "a" does not match an "Ä",
        // and the id is not searched.
        QTest::newRow("accents count") << u"apfel"_s << QStringList{};
        QTest::newRow("accented") << u"äpf"_s << QStringList{u"Äpfel"_s};
        QTest::newRow("not the id") << u"lupe-id"_s << QStringList{};
        QTest::newRow("not the version") << u"9.9"_s << QStringList{};
        // Blanks and tabs are cut from the ends but a line break is not. QString::trimmed() would
        // remove it too and wrongly find "Notizwerk".
        QTest::newRow("line break is kept") << u"Notiz\n"_s << QStringList{};
    }
    void search() {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        // The ids and the shared version 9.9 are there for the rows that must find nothing. One
        // entry has no tagline, which the filter has to cope with.
        auto make = [](const QString &id, const QString &name, std::optional<QString> tagline) {
            CatalogTool tool = entry(u"x.zip"_s);
            tool.id = id;
            tool.release.name = name;
            tool.release.tagline = tagline;
            tool.release.version = u"9.9"_s;
            return tool;
        };
        CatalogTools tools{make(u"apfel"_s, u"Äpfel"_s, std::nullopt),
                           make(u"notizwerk"_s, u"Notizwerk"_s, u"Schnelle Notizen."_s),
                           make(u"lupe-id"_s, u"Textlupe"_s, u"Vergleicht Texte."_s)};
        QStringList names;
        for (const auto &tool : PanelPresenter::filtered(tools, search))
            names.append(tool.release.name);
        QCOMPARE(names, found);
    }

    void contentAndPlaceholders() {
        using PanelPresenter::Content;
        ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
        store.start();
        // The second argument is the list left after filtering. When it is empty, the store
        // decides between loading, unavailable and noMatch.
        QCOMPARE(PanelPresenter::content(store, {}), Content::unavailable);
        QCOMPARE(PanelPresenter::placeholderText(store, Content::unavailable, {}),
                 u"Es wurden noch keine Apps geladen."_s);
        StoreProbe::setIsRefreshing(store, true);
        QCOMPARE(PanelPresenter::content(store, {}), Content::loading);
        StoreProbe::setIsRefreshing(store, false);
        // A load error replaces the general sentence with its own text.
        StoreProbe::setLoadError(store, u"Server antwortet mit HTTP 500."_s);
        QCOMPARE(PanelPresenter::placeholderText(store, Content::unavailable, {}),
                 u"Server antwortet mit HTTP 500."_s);
        // The store now has an entry while the filtered list is empty, which means that the search
        // found nothing. The load error is still set and no longer matters.
        StoreProbe::setTools(store, {entry(u"Viewer.zip"_s)});
        QCOMPARE(PanelPresenter::content(store, {}), Content::noMatch);
        // The search text is quoted as typed, with its blanks, although the filter ignores them.
        QCOMPARE(PanelPresenter::placeholderText(store, Content::noMatch, u" xy "_s),
                 u"Keine App passt zu „ xy “."_s);
        QCOMPARE(PanelPresenter::content(store, store.tools()), Content::list);
    }

    // In a new profile the panel's first frame, drawn before the scheduler's first refresh has
    // begun, says the catalogue is loading; a failed first refresh then says why.
    void firstStartShowsLoading() {
        using PanelPresenter::Content;
        Settings().setValue(u"sourceURL"_s, QString(testEnvironment().root() + u"/fehlt"_s));
        // Unlike the other tests this one keeps the background tasks on, because it is about their
        // first refresh. The source is set beforehand so that this refresh already fails.
        ToolboxStore store;
        store.start();
        // No event loop has run since start(), so the refresh cannot have begun. Loading must
        // therefore be shown without isRefreshing() being true.
        QVERIFY(!store.isRefreshing());
        QCOMPARE(PanelPresenter::content(store, {}), Content::loading);
        // The waiting checks run the event loop and so let the refresh happen. Waiting for its end
        // as well matters, since an empty list counts as loading while a refresh is under way.
        QTRY_VERIFY(store.loadError().has_value());
        QTRY_VERIFY(!store.isRefreshing());
        QCOMPARE(PanelPresenter::content(store, {}), Content::unavailable);
    }

    void trayIcon_data() {
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("count");
        // Zero has no count text at all, so the icon never carries a "0".
        QTest::newRow("nothing") << 0 << u"square.grid.2x2"_s << QString();
        QTest::newRow("one") << 1 << u"square.grid.2x2.fill"_s << u"1"_s;
        QTest::newRow("three") << 3 << u"square.grid.2x2.fill"_s << u"3"_s;
    }
    void trayIcon() {
        QFETCH(int, pending);
        QFETCH(QString, symbol);
        QFETCH(QString, count);
        auto state = PanelPresenter::trayState(pending);
        QCOMPARE(state.symbol, symbol);
        QCOMPARE(state.count, count);
        QVERIFY(state.tooltip.startsWith(u"Quenlor Toolbox – "_s));
        QVERIFY(!Symbols::render(symbol, Qt::black, 44).isNull());
        // A catalogue that could not be loaded is never "alles aktuell".
        auto failed = PanelPresenter::trayState(pending, true);
        QVERIFY2(failed.tooltip.endsWith(u"Katalog konnte nicht geladen werden"_s),
                 qPrintable(failed.tooltip));
        // A failed load changes the tooltip but not the number of pending updates.
        QCOMPARE(failed.count, count);
    }

    // The tray symbol is light on a dark desktop and dark on a light one.
    void trayInkFollowsTheTheme() {
        // The argument is the background colour. A light grey (lightness about 0.96) needs dark
        // ink, and a dark grey (about 0.17) needs light ink.
        QVERIFY(TrayIcon::ink(QColor(0xf5, 0xf5, 0xf5)).lightnessF() < 0.3);
        QVERIFY(TrayIcon::ink(QColor(0x2b, 0x2b, 0x2d)).lightnessF() > 0.7);
    }

    // The panel opens at the icon, against the bar's edge, whole inside the work area; without a
    // click at the top right corner, never in the middle. Screen 1920×1080, a 30 px bar at the top
    // (or the bottom, or the left), panel 380×680, gap 4.
    void panelPlacement_data() {
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<QPoint>("click"); // (0, 0): the host passed no place
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<QString>("anchors"); // edges, then distances from them
        const QRect belowTopBar(0, 30, 1920, 1050);
        // Centred on the click, the left edge would be 1905 − 190 = 1715 and the panel would end
        // at 2095. It is pushed back to 1920 − 380 = 1540; the top is 30 + 4 = 34.
        QTest::newRow("top bar, icon at the right")
            << belowTopBar << QPoint(1905, 15) << QPoint(1540, 34) << u"top right 0 4"_s;
        // 960 − 190 = 770 leaves 770 px on both sides. On such a tie the right edge is the anchor.
        QTest::newRow("top bar, icon in the middle")
            << belowTopBar << QPoint(960, 15) << QPoint(770, 34) << u"top right 770 4"_s;
        QTest::newRow("top bar, icon at the left")
            << belowTopBar << QPoint(10, 15) << QPoint(0, 34) << u"top left 0 4"_s;
        // The panel ends 4 px above the bar: 1050 − 4 − 680 = 366.
        QTest::newRow("bottom bar") << QRect(0, 0, 1920, 1050) << QPoint(1800, 1065) << QPoint(1540, 366)
                                    << u"bottom right 0 4"_s;
        // Beside a vertical bar the gap is horizontal, 40 + 4 = 44, and the panel is centred on
        // the click's height: 1000 − 340 = 660, pushed up to 1080 − 680 = 400. The anchor distance
        // is 4 and not 44, so distances count from the work area, not from the screen.
        QTest::newRow("left bar") << QRect(40, 0, 1880, 1080) << QPoint(20, 1000) << QPoint(44, 400)
                                  << u"bottom left 4 0"_s;
        QTest::newRow("no place passed") << belowTopBar << QPoint() << QPoint(1540, 34) << u"top right 0 4"_s;
        // A click outside the screen is treated like no click, not moved to the nearest edge.
        QTest::newRow("place on no screen")
            << belowTopBar << QPoint(5000, -20) << QPoint(1540, 34) << u"top right 0 4"_s;
    }
    void panelPlacement() {
        QFETCH(QRect, workArea);
        QFETCH(QPoint, click);
        QFETCH(QPoint, topLeft);
        QFETCH(QString, anchors);
        const QRect screen(0, 0, 1920, 1080);
        // QPoint::isNull() is true for (0, 0), which becomes the missing click. A real click on
        // that very pixel can therefore not be written in the table.
        auto place = PanelPlacement::place(
            screen, workArea, click.isNull() ? std::nullopt : std::optional(click), QSize(380, 680), 4);
        QCOMPARE(place.topLeft, topLeft);
        QVERIFY(workArea.contains(QRect(place.topLeft, QSize(380, 680))));
        const auto &a = place.anchors;
        // The text gives the vertical edge first but the horizontal distance first: "bottom left 4
        // 0" is 4 px from the left and 0 from the bottom.
        QCOMPARE(QString(u"%1 %2 %3 %4"_s)
                     .arg(a.top ? u"top"_s : u"bottom"_s, a.left ? u"left"_s : u"right"_s)
                     .arg(a.horizontal)
                     .arg(a.vertical),
                 anchors);
    }

    // Every symbol the views name exists, and draws in the colour asked for at any size.
    void symbols() {
        QDir qml(QStringLiteral(TOOLBOX_QML_DIR));
        // Symbol names are the quoted dotted words of the QML files ("arrow.clockwise") and the
        // values given to a symbol's name ("xmark").
        QRegularExpression quoted(
            uR"re("([a-z]+(?:\.[a-z0-9]+)+)"|(?:symbol|name): *"([a-z][a-z0-9.]*)")re"_s);
        QSet<QString> used;
        for (const QString &file : qml.entryList({u"*.qml"_s})) {
            QFile source(qml.filePath(file));
            QVERIFY(source.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(source.readAll());
            // Just one of the two groups is filled for a match: "arrow.clockwise" standing alone
            // lands in the first, the value in name: "xmark" in the second.
            for (auto match = quoted.globalMatch(text); match.hasNext();) {
                auto found = match.next();
                used.insert(found.captured(1).isEmpty() ? found.captured(2) : found.captured(1));
            }
        }
        // Guards against an empty pass. If the directory or the pattern stopped matching, the loop
        // below would check nothing and succeed.
        QVERIFY(used.contains(u"gearshape"_s) && used.contains(u"info.circle"_s));
        const QStringList available = Symbols::names();
        // Any quoted lower-case word with dots counts as a symbol, so a QML string of that form
        // used for something else would fail here.
        for (const QString &name : used)
            QVERIFY2(available.contains(name), qPrintable(name));
        // The strokes of the cross meet in the middle, so the centre pixel must be inked. The
        // loose limits leave room for smoothed edges.
        for (int pixels : {16, 32}) {
            QImage red = Symbols::render(u"xmark"_s, Qt::red, pixels);
            QCOMPARE(red.size(), QSize(pixels, pixels));
            QColor centre = red.pixelColor(pixels / 2, pixels / 2);
            QVERIFY(centre.alpha() > 100 && centre.red() > 200 && centre.green() < 50);
        }
        // A name outside the known set gives a null image, even when it reads like a path.
        QVERIFY(Symbols::render(u"../etc/passwd"_s, Qt::red, 16).isNull());
    }

    void footer() {
        ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
        store.start();
        QCOMPARE(FooterPresenter::leftText(store), u"Noch nicht geprüft"_s);
        // Only the time of day appears in the footer, not the date.
        StoreProbe::setLastChecked(store, QDateTime(QDate(2026, 12, 16), QTime(14, 5)));
        QCOMPARE(FooterPresenter::leftText(store), u"Zuletzt geprüft: 14:05 Uhr"_s);
        // An error alone does not mean offline, as there is no earlier catalogue to show. The text
        // changes only once the store also holds an entry, which the next step adds.
        StoreProbe::setLoadError(store, u"x"_s);
        QCOMPARE(FooterPresenter::leftText(store), u"Zuletzt geprüft: 14:05 Uhr"_s);
        StoreProbe::setTools(store, {entry(u"Viewer.zip"_s)});
        QCOMPARE(FooterPresenter::leftText(store), u"Offline – zeige letzten Stand"_s);

        // The entry was never marked as installed and so has no update of its own; the count of 1
        // comes from the second argument.
        QCOMPARE(FooterPresenter::pendingCount(store, true), 1);
        QCOMPARE(FooterPresenter::rightText(0), u"Alles aktuell"_s);
        QCOMPARE(FooterPresenter::rightText(1), u"1 Update"_s);
        QCOMPARE(FooterPresenter::rightText(3), u"3 Updates"_s);
    }
};

// The moc file has to be included after the class because a Q_OBJECT class defined in a .cpp file
// has its meta-object code generated there; without it the test would not link.
TOOLBOX_TEST_MAIN(PresenterTest)
#include "tst_presenters.moc"
