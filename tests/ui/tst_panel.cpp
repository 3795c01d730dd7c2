#include "SigningIdentity.h"
#include "ZipWriter.h"
#include "platform/CodeSigning.h"
#include "platform/Sha256.h"
#include "store/ToolboxStore.h"
#include "support/BundleFactory.h"
#include "support/FakeWorkspace.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"
#include "support/TestSigners.h"
#include "ui/PanelController.h"
#include "ui/QmlViews.h"
#include "ui/UpdateWindowController.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QString team = u"Q7LN4R2T9K"_s;

QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

QString sectionOf(const PanelController &panel, const QString &id) {
    QString section;
    for (const QVariantMap &item : panel.rows()->all()) {
        if (item.value(u"kind"_s) == u"section"_s)
            section = item.value(u"title"_s).toString();
        else if (item.value(u"id"_s) == id)
            return section;
    }
    return {};
}
} // namespace

// The panel on a real store, a fixture catalogue and signed archives.
class PanelTest : public QObject {
    Q_OBJECT

    TestSigners signers;
    SigningIdentity::Files authority, maker;
    std::unique_ptr<FixtureServer> server;
    std::unique_ptr<FakeWorkspace> workspace;
    std::unique_ptr<ToolboxStore> store;
    std::unique_ptr<PanelController> panel;
    QJsonObject apps;

    // Publishes a signed "<name>.app" of the version and lists it in the catalogue.
    void publish(const QString &id, const QString &name, const QString &version) {
        QString folder = testEnvironment().root() + u"/release-"_s + id + version;
        QString bundle = makeBundle(
            folder, name,
            {.version = version, .build = version, .bundleID = uniqueBundleID(id), .executable = id});
        CodeSigning::sign(bundle, maker.certificate, maker.key);
        QByteArray bytes = zippedBytes(folder);
        server->route(u"/"_s + name + u".zip"_s, bytes);
        apps.insert(id, QJsonObject{{u"name"_s, name},
                                    {u"version"_s, version},
                                    {u"file"_s, QString(name + u".zip"_s)},
                                    {u"sha256"_s, Sha256::hex(Sha256::ofData(bytes))}});
        server->route(u"/data/releases.json"_s, QJsonDocument(QJsonObject{{u"apps"_s, apps}}).toJson());
    }

    // An installed copy of the app, optionally started.
    QString installOld(const QString &id, const QString &name) {
        return makeBundle(
            testEnvironment().systemApplications(), name,
            {.version = u"1.0"_s, .build = u"1.0"_s, .bundleID = uniqueBundleID(id), .executable = id});
    }

    // Viewer, Editor and Player 2.0 on offer; Viewer and Editor installed in 1.0.
    void publishThreeWithTwoOld() {
        for (const QString &name : {u"Viewer"_s, u"Editor"_s, u"Player"_s})
            publish(name.toLower(), name, u"2.0"_s);
        installOld(u"viewer"_s, u"Viewer"_s);
        installOld(u"editor"_s, u"Editor"_s);
    }

    void startStore() {
        Settings().setValue(u"sourceURL"_s, server->url(u"/"_s).toString());
        store =
            std::make_unique<ToolboxStore>(ToolboxStore::Options{.startBackgroundTasks = false,
                                                                 .fetchTimeout = 3000ms,
                                                                 .downloadLimits = {.idleTimeout = 3000ms},
                                                                 .workspace = workspace.get(),
                                                                 .trustAnchors = authority.certificate,
                                                                 .quitRounds = 20,
                                                                 .quitPause = 50ms});
        QCoro::waitFor(store->refresh());
        store->rescan();
        panel = std::make_unique<PanelController>(store.get(), nullptr);
    }

private Q_SLOTS:
    void initTestCase() {
        signers = TestSigners::make(u"panel"_s);
        authority = signers.authority;
        maker = signers.maker;
    }
    void cleanupTestCase() { signers.remove(); }
    void init() {
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        workspace = std::make_unique<FakeWorkspace>();
        apps = {};
    }
    void cleanup() {
        panel.reset();
        store.reset();
    }

    void clickingInstallMovesTheRowToInstalled() {
        publish(u"viewer"_s, u"Viewer"_s, u"2.0"_s);
        startStore();
        QQmlEngine engine;
        QmlViews::prepareEngine(engine, {{u"panel"_s, QVariant::fromValue(panel.get())}});
        std::unique_ptr<QQuickView> view(QmlViews::makeView(engine, u"Panel.qml"_s));
        QVERIFY(view);
        QCOMPARE(view->size(), QSize(380, 680));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));

        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(view->rootObject(), u"row-viewer"_s)));
        QQuickItem *button = findItem(row, u"primaryButton"_s);
        QVERIFY(button);
        QCOMPARE(button->property("text").toString(), u"Installieren"_s);
        QCOMPARE(sectionOf(*panel, u"viewer"_s), u"VERFÜGBAR"_s);

        QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(store->installed().contains(u"viewer"_s), 15000);
        QTRY_COMPARE(sectionOf(*panel, u"viewer"_s), u"INSTALLIERT"_s);
        QTRY_VERIFY((row = findItem(view->rootObject(), u"row-viewer"_s)));
        QTRY_COMPARE(findItem(row, u"primaryButton"_s)->property("text").toString(), u"Öffnen"_s);
        QCOMPARE(findItem(view->rootObject(), u"noticeText"_s)->property("text").toString(),
                 u"Viewer 2.0 wurde installiert."_s);
        QVERIFY(QFile::exists(testEnvironment().systemApplications() + u"/Viewer.app"_s));
    }

    void theUpdateWindowShowsTheFoundVersion() {
        server->route(u"/feed.xml"_s,
                      R"(<rss xmlns:qtb="q"><channel><item><description>Schneller.</description>
            <enclosure url="/T.zip" qtb:version="900" qtb:shortVersionString="9.0"
             qtb:sha256="00000000000000000000000000000000000000000000000000000000000000aa"/></item></channel></rss>)");
        struct Quiet : SelfUpdaterDelegate, SelfUpdateUserDriverDelegate {
            void didFindValidUpdate(const SelfUpdateItem &) override {}
            void didNotFindUpdate() override {}
            bool supportsGentleScheduledUpdateReminders() const override { return true; }
            void willShowUpdate(const SelfUpdateItem &) override {}
        } quiet;
        SelfUpdater framework({.feedURL = server->url(u"/feed.xml"_s),
                               .runningBuild = u"100"_s,
                               .runningVersion = u"1.0"_s,
                               .allowPlainArchives = true},
                              &quiet, &quiet);
        framework.start();
        UpdateWindowController window(&framework);
        QQmlEngine engine;
        QmlViews::prepareEngine(engine, {{u"updateWindow"_s, QVariant::fromValue(&window)}});
        std::unique_ptr<QQuickView> view(QmlViews::makeView(engine, u"UpdateWindow.qml"_s));
        QVERIFY(view);
        framework.checkForUpdates();
        QTRY_COMPARE(findItem(view->rootObject(), u"updateTitle"_s)->property("text").toString(),
                     u"Quenlor Toolbox 9.0 ist verfügbar"_s);
        QVERIFY(findItem(view->rootObject(), u"installUpdate"_s)->isVisible());
        QCOMPARE(window.notes(), u"Schneller."_s);
        framework.remindLater();
        QVERIFY(!window.isOpen());
    }

    void sectionsFollowTheSearch() {
        publishThreeWithTwoOld();
        startStore();
        auto section = [&](const QString &title) -> std::optional<QVariantMap> {
            for (const QVariantMap &item : panel->rows()->all())
                if (item.value(u"title"_s) == title)
                    return item;
            return std::nullopt;
        };
        QCOMPARE(section(u"INSTALLIERT"_s)->value(u"count"_s).toInt(), 2);
        QVERIFY(section(u"INSTALLIERT"_s)->value(u"showUpdateAll"_s).toBool());
        QCOMPARE(section(u"VERFÜGBAR"_s)->value(u"count"_s).toInt(), 1);
        QCOMPARE(panel->footerRight(), u"2 Updates"_s);

        panel->setSearch(u" view "_s);
        QCOMPARE(section(u"INSTALLIERT"_s)->value(u"count"_s).toInt(), 1);
        QVERIFY(!section(u"INSTALLIERT"_s)->value(u"showUpdateAll"_s).toBool());
        QVERIFY(!section(u"VERFÜGBAR"_s));
        panel->setSearch(u"play"_s);
        QVERIFY(!section(u"INSTALLIERT"_s));
        panel->setSearch(u"zzz"_s);
        QCOMPARE(panel->contentName(), u"noMatch"_s);
        QCOMPARE(panel->placeholderText(), u"Keine App passt zu „zzz“."_s);
    }

    void updateAllLeavesRunningAppsAndSaysSo() {
        publishThreeWithTwoOld();
        QString player = installOld(u"player"_s, u"Player"_s);
        QProcess running;
        running.start(player + u"/Contents/MacOS/player"_s, {u"30"_s});
        QVERIFY(running.waitForStarted());
        startStore();
        QTRY_VERIFY(store->runningApp(store->tools().at(1)));

        QCoro::waitFor(panel->updateAll(store->updates()));
        QCOMPARE(store->installed().value(u"viewer"_s).version, u"2.0"_s);
        QCOMPARE(store->installed().value(u"editor"_s).version, u"2.0"_s);
        QCOMPARE(store->installed().value(u"player"_s).version, u"1.0"_s);
        QCOMPARE(store->notice()->text, u"Läuft gerade, bitte einzeln aktualisieren: Player."_s);
        QVERIFY(!store->notice()->isError);
        QCOMPARE(running.state(), QProcess::Running);

        // Its own "Aktualisieren" asks first, and "Deinstallieren …" elsewhere takes the question.
        panel->perform(u"player"_s, int(RowPresenter::Command::update));
        QCOMPARE(panel->confirm()->kind, RowPresenter::ConfirmKind::update);
        QCOMPARE(store->installed().value(u"player"_s).version, u"1.0"_s);
        panel->perform(u"viewer"_s, int(RowPresenter::Command::uninstall));
        QCOMPARE(panel->confirm(),
                 (PanelController::Confirm{u"viewer"_s, RowPresenter::ConfirmKind::uninstall}));
        panel->cancelConfirm();
        QVERIFY(!panel->confirm());

        // Confirmed, the running copy is quit and updated.
        panel->perform(u"player"_s, int(RowPresenter::Command::update));
        panel->confirmPending();
        QTRY_COMPARE_WITH_TIMEOUT(store->installed().value(u"player"_s).version, u"2.0"_s, 15000);
        QTRY_COMPARE(running.state(), QProcess::NotRunning);
    }

    void rollbackThroughTheMenu() {
        publishThreeWithTwoOld();
        startStore();
        const CatalogTool viewer = store->tools().at(2);
        QCOMPARE(viewer.id, u"viewer"_s);
        auto restoreItem = [&]() -> QString {
            for (const auto &item : RowPresenter::actions(*store, viewer).menu)
                if (item.command == RowPresenter::Command::rollback)
                    return item.title;
            return {};
        };
        QCOMPARE(restoreItem(), QString());
        QCoro::waitFor(store->install(viewer));
        QCOMPARE(store->installed().value(u"viewer"_s).version, u"2.0"_s);
        QCOMPARE(restoreItem(), u"Vorherige Version wiederherstellen (1.0)"_s);

        // The updated copy runs: restoring asks first, then quits it.
        QProcess running;
        running.start(store->installed().value(u"viewer"_s).url.toLocalFile() + u"/Contents/MacOS/viewer"_s,
                      {u"30"_s});
        QVERIFY(running.waitForStarted());
        QTRY_VERIFY(store->runningApp(viewer));
        panel->perform(u"viewer"_s, int(RowPresenter::Command::rollback));
        QCOMPARE(panel->confirm(),
                 (PanelController::Confirm{u"viewer"_s, RowPresenter::ConfirmKind::rollback}));
        panel->confirmPending();
        QTRY_COMPARE_WITH_TIMEOUT(store->installed().value(u"viewer"_s).version, u"1.0"_s, 15000);
        QTRY_COMPARE(running.state(), QProcess::NotRunning);
        QCOMPARE(store->notice()->text, u"Viewer wurde auf 1.0 zurückgesetzt."_s);
        // The newer copy is now the one to restore, and undoing the undo works the same way.
        QCOMPARE(restoreItem(), u"Vorherige Version wiederherstellen (2.0)"_s);
        QCoro::waitFor(store->rollback(viewer));
        QCOMPARE(store->installed().value(u"viewer"_s).version, u"2.0"_s);
        QCOMPARE(store->previousVersions().value(u"viewer"_s).version, u"1.0"_s);
        QCOMPARE(store->installed().value(u"viewer"_s).url.toLocalFile(),
                 testEnvironment().systemApplications() + u"/Viewer.app"_s);

        // Uninstalling takes the kept copy along.
        QCoro::waitFor(store->uninstall(viewer));
        QVERIFY(store->previousVersions().isEmpty());
        QVERIFY(!QFileInfo::exists(testEnvironment().cacheFolder() + u"/previous/viewer"_s));
    }
};

TOOLBOX_GUI_TEST_MAIN(PanelTest)
#include "tst_panel.moc"
