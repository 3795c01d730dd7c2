#include "SigningIdentity.h"
#include "ZipWriter.h"
#include "platform/CodeSigning.h"
#include "platform/Sha256.h"
#include "store/ToolboxStore.h"
#include "support/BundleFactory.h"
#include "support/FakeWorkspace.h"
#include "support/FixtureServer.h"
#include "support/StoreProbe.h"
#include "support/StoreSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestSigners.h"
#include "ui/GermanTranslations.h"
#include "ui/IconImages.h"
#include "ui/PanelController.h"
#include "ui/QmlViews.h"
#include "ui/SettingsController.h"
#include "ui/Symbols.h"
#include "ui/TrayIcon.h"
#include "ui/TrayPicture.h"
#include "ui/UpdateWindowController.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTextLayout>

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

// Types the text into the window, key by key.
void type(QQuickView &view, const QString &text) {
    for (QChar c : text)
        QTest::keyClick(&view, c.toLatin1());
}

QQuickItem *listOf(QQuickView &view) {
    return findItem(view.rootObject(), u"catalogList"_s);
}

// The entry in one of the shapes that decide a row's badge and actions, with a long name.
CatalogTool shapedEntry(const QString &shape) {
    Release release{.name = u"Ein sehr langer App-Name, der nirgends in eine Zeile passt"_s,
                    .version = u"2024.11.3-beta.7"_s,
                    .file = u"Lang.zip"_s,
                    .sha256 = u"0"_s};
    CatalogTool tool{u"lang"_s, release, std::nullopt, std::nullopt};
    AppStoreApp app{7, release.name, u"2025.1"_s, true, {}, {}, {}, {}, {}, {}};
    HostedOrigin github{u"quenlor/lang"_s, release.name, QUrl(u"https://github.com/quenlor/lang"_s), {}};
    if (shape.startsWith(u"appStore"_s)) {
        tool.appStore = app;
        if (shape == u"appStore only"_s)
            tool.release.file.clear();
    }
    if (shape.startsWith(u"github"_s)) {
        tool.hosted = github;
        if (shape == u"github without file"_s) {
            tool.release.file.clear();
            tool.release.version = u"–"_s;
        }
    }
    if (shape == u"too new"_s)
        tool.release.minOS = u"macOS 99"_s;
    return tool;
}

// Collects every accessible element below `node` that a user can act on but that has no name.
void unnamedControls(QAccessibleInterface *node, QStringList &found, int depth = 0) {
    if (!node || depth > 60 || node->state().invisible)
        return;
    static const QList<QAccessible::Role> interactive{
        QAccessible::Button,   QAccessible::PushButton,   QAccessible::CheckBox,   QAccessible::RadioButton,
        QAccessible::ComboBox, QAccessible::EditableText, QAccessible::Link,       QAccessible::ListItem,
        QAccessible::MenuItem, QAccessible::PageTab,      QAccessible::ButtonMenu, QAccessible::ProgressBar};
    if (interactive.contains(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject *object = node->object();
        found.append(
            QString::number(int(node->role())) + u" "_s +
            (object ? QString::fromLatin1(object->metaObject()->className()) + u" "_s + object->objectName()
                    : QString()));
    }
    for (int i = 0; i < node->childCount(); ++i)
        unnamedControls(node->child(i), found, depth + 1);
}

// The title of the section the entry's row is in.
QString sectionOf(const PanelController &panel, const QString &id) {
    for (const CatalogRow &row : panel.rows()->all())
        if (row.toolId == id)
            return panel.rows()->section(row.section)->title();
    return {};
}

// Plain entries "app00" … named "App 00" …, in that order.
CatalogTools numberedEntries(int count) {
    CatalogTools tools;
    for (int i = 0; i < count; ++i) {
        CatalogTool tool = shapedEntry(u"plain"_s);
        tool.id = u"app"_s + QString::number(i).rightJustified(2, u'0');
        tool.release.name = u"App "_s + QString::number(i).rightJustified(2, u'0');
        tools.append(tool);
    }
    return tools;
}

// An installed copy of each entry, as a scan would find it.
InstalledMap installedCopies(const QStringList &ids) {
    InstalledMap copies;
    for (const QString &id : ids)
        copies.insert(id,
                      InstalledApp{.url = QUrl::fromLocalFile(u"/x/"_s + id + u".app"_s), .version = u"1"_s});
    return copies;
}

// The model's rows as one letter each: the last letter of the id.
QString idLetters(const CatalogRows &rows) {
    QString letters;
    for (const CatalogRow &row : rows.all())
        letters += row.toolId.right(1);
    return letters;
}

// The row of the entry as the panel's list has it.
CatalogRow rowOf(const PanelController &panel, const QString &id) {
    for (const CatalogRow &row : panel.rows()->all())
        if (row.toolId == id)
            return row;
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
    // Signed by the maker, as an installed copy that a rollback may bring back must be.
    QString installOld(const QString &id, const QString &name) {
        QString bundle = makeBundle(
            testEnvironment().systemApplications(), name,
            {.version = u"1.0"_s, .build = u"1.0"_s, .bundleID = uniqueBundleID(id), .executable = id});
        CodeSigning::sign(bundle, signers.maker.certificate, signers.maker.key);
        return bundle;
    }

    // Viewer, Editor and Player 2.0 on offer; Viewer and Editor installed in 1.0.
    void publishThreeWithTwoOld() {
        for (const QString &name : {u"Viewer"_s, u"Editor"_s, u"Player"_s})
            publish(name.toLower(), name, u"2.0"_s);
        installOld(u"viewer"_s, u"Viewer"_s);
        installOld(u"editor"_s, u"Editor"_s);
    }

    // The panel drawn for the test's controller, shown and with keyboard focus.
    std::unique_ptr<QQuickView> showPanel(QQmlEngine &engine) {
        QmlViews::prepareEngine(engine, {.panel = panel.get()});
        std::unique_ptr<QQuickView> view(QmlViews::makeView(engine, u"Panel.qml"_s));
        if (!view)
            return view;
        view->show();
        view->requestActivate();
        if (!QTest::qWaitForWindowActive(view.get()))
            return nullptr;
        QMetaObject::invokeMethod(view->rootObject(), "focusSearch");
        return view;
    }

    // A store without a source, its catalogue set by the test; icons are looked for in a
    // missing local folder, never on the maker's server.
    void startBareStore(const CatalogTools &tools) {
        Settings().setValue(u"sourceURL"_s, QString(testEnvironment().root() + u"/keine-quelle"_s));
        store = std::make_unique<ToolboxStore>(
            ToolboxStore::Options{.startBackgroundTasks = false, .workspace = workspace.get()});
        store->start();
        StoreProbe::setTools(*store, tools);
        panel = std::make_unique<PanelController>(store.get(), nullptr);
    }

    void startStore() {
        store = storeOn(server->url(u"/"_s), fixtureStoreOptions(workspace.get(), authority.certificate));
        waitForTask(store->refresh());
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
        QmlViews::prepareEngine(engine, {.panel = panel.get()});
        std::unique_ptr<QQuickView> view(QmlViews::makeView(engine, u"Panel.qml"_s));
        QVERIFY(view);
        QCOMPARE(view->size(), QSize(380, 680));
        // Where the work area is lower (a scale factor of 2 on 1080 lines), the panel is too,
        // with its footer inside.
        view->rootObject()->setProperty("maximumHeight", 524);
        QTRY_COMPARE(view->size(), QSize(380, 524));
        QQuickItem *footer = findItem(view->rootObject(), u"footerRight"_s);
        QTRY_VERIFY(footer->mapRectToScene(QRectF(0, 0, footer->width(), footer->height())).bottom() <= 524);
        view->rootObject()->setProperty("maximumHeight", 680);
        QTRY_COMPARE(view->size(), QSize(380, 680));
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
        QmlViews::prepareEngine(engine, {.updateWindow = &window});
        std::unique_ptr<QQuickView> view(QmlViews::makeView(engine, u"UpdateWindow.qml"_s));
        QVERIFY(view);
        framework.checkForUpdates();
        QTRY_COMPARE(findItem(view->rootObject(), u"updateTitle"_s)->property("text").toString(),
                     u"Quenlor Toolbox 9.0 ist verfügbar"_s);
        QVERIFY(findItem(view->rootObject(), u"installUpdate"_s)->isVisible());
        QCOMPARE(window.notes(), u"Schneller."_s);
        // Buttons and notes keep the right margin (20) as on the left.
        QList<QQuickItem *> pending{view->rootObject()};
        int checked = 0;
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            pending.append(item->childItems());
            // A button: something to press that shows a text.
            bool button = item->isVisible() && item->metaObject()->indexOfSignal("clicked()") >= 0 &&
                          item->property("text").isValid();
            if (!button && item->objectName() != u"notesBox"_s)
                continue;
            ++checked;
            QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(box.right() <= view->width() - 20 + 0.5,
                     qPrintable(item->property("text").toString() + u' ' + QString::number(box.right())));
        }
        QCOMPARE(checked, 4);
        framework.remindLater();
        QVERIFY(!window.isOpen());
    }

    void sectionsFollowTheSearch() {
        publishThreeWithTwoOld();
        startStore();
        CatalogSection *installed = panel->rows()->section(u"installed"_s);
        CatalogSection *available = panel->rows()->section(u"available"_s);
        QCOMPARE(installed->title(), u"INSTALLIERT"_s);
        QCOMPARE(available->title(), u"VERFÜGBAR"_s);
        QCOMPARE(installed->count(), 2);
        QVERIFY(installed->offersUpdateAll());
        QCOMPARE(available->count(), 1);
        QVERIFY(!available->offersUpdateAll());
        QCOMPARE(panel->footerRight(), u"2 Updates"_s);

        panel->setSearch(u" view "_s);
        QCOMPARE(installed->count(), 1);
        QVERIFY(!installed->offersUpdateAll());
        QCOMPARE(available->count(), 0);
        panel->setSearch(u"play"_s);
        QCOMPARE(installed->count(), 0);
        panel->setSearch(u"zzz"_s);
        QCOMPARE(panel->content(), PanelController::Content::NoMatch);
        QCOMPARE(panel->placeholderText(), u"Keine App passt zu „zzz“."_s);
    }

    // A closed panel keeps its rows as they were and shows no spinner; opening it brings the rows
    // up to date at once, while the pending count follows the store all along.
    void closedPanelBuildsNothingUntilShown() {
        publishThreeWithTwoOld();
        startStore();
        // Made closed, as the tray's is: no rows until it is shown, the pending count at once.
        {
            PanelController closed(store.get(), nullptr, PanelController::Shown::no);
            QCOMPARE(closed.rows()->rowCount(), 0);
            QCOMPARE(closed.pendingCount(), 2);
            QCOMPARE(closed.trayState().count, u"2"_s);
            closed.setShown(true);
            QCOMPARE(closed.rows()->rowCount(), 3);
        }
        QSignalSpy pending(panel.get(), &PanelController::pendingCountChanged);
        QSignalSpy tray(panel.get(), &PanelController::trayStateChanged);
        QSignalSpy refreshing(panel.get(), &PanelController::refreshingChanged);
        panel->setShown(false);
        QDir(testEnvironment().systemApplications() + u"/Editor.app"_s).removeRecursively();
        store->rescan();
        QTest::qWait(20);
        QCOMPARE(pending.count(), 1);
        QCOMPARE(tray.count(), 1);
        QCOMPARE(sectionOf(*panel, u"editor"_s), u"INSTALLIERT"_s);
        QCOMPARE(panel->pendingCount(), 1);
        StoreProbe::setIsRefreshing(*store, true);
        QVERIFY(!panel->refreshing());
        QCOMPARE(refreshing.count(), 0);

        panel->setShown(true);
        QCOMPARE(sectionOf(*panel, u"editor"_s), u"VERFÜGBAR"_s);
        QVERIFY(panel->refreshing());
        QCOMPARE(refreshing.count(), 1);
        StoreProbe::setIsRefreshing(*store, false);
    }

    // The list holds together as a model through every kind of change: searching, opening a
    // row, a question, a download, an install that moves a row to the other section.
    void theRowsAreASoundModel() {
        publishThreeWithTwoOld();
        startStore();
        CatalogRows *rows = panel->rows();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Every field is a role under its QML name, and reads what the row holds.
        QHash<int, QByteArray> names = rows->roleNames();
        QCOMPARE(names.size(), QMetaEnum::fromType<CatalogRows::Role>().keyCount());
        QCOMPARE(names.value(CatalogRows::ToolIdRole), "toolId");
        QCOMPARE(names.value(CatalogRows::NotesURLRole), "notesURL");
        QCOMPARE(rows->rowCount(), 3);
        QModelIndex first = rows->index(0);
        QCOMPARE(rows->data(first, CatalogRows::SectionRole).toString(), u"installed"_s);
        QCOMPARE(rows->data(first, CatalogRows::ToolIdRole).toString(), rows->all().at(0).toolId);
        QCOMPARE(rows->data(rows->index(2), CatalogRows::ButtonTitleRole).toString(), u"Installieren"_s);
        QVERIFY(!rows->data(first, Qt::DisplayRole).isValid());

        panel->setSearch(u"view"_s);
        QCOMPARE(rows->rowCount(), 1);
        panel->setSearch(QString());
        panel->toggle(u"viewer"_s);
        QVERIFY(rowOf(*panel, u"viewer"_s).expanded);
        QVERIFY(!rowOf(*panel, u"viewer"_s).details.isEmpty());
        panel->perform(u"viewer"_s, int(RowPresenter::Command::uninstall));
        QVERIFY(rowOf(*panel, u"viewer"_s).hasConfirm);
        panel->cancelConfirm();
        StoreProbe::setPhase(*store, u"player"_s, Phase::downloading(0.5));
        QTRY_COMPARE(rowOf(*panel, u"player"_s).actionKind, u"progress"_s);
        StoreProbe::setPhases(*store, {});
        waitForTask(store->install(store->tools().at(1)));
        QTRY_COMPARE(sectionOf(*panel, u"player"_s), u"INSTALLIERT"_s);
        QCOMPARE(rows->section(u"installed"_s)->count(), 3);
        QCOMPARE(rows->section(u"available"_s)->count(), 0);
    }

    // The icon the tray shows before the store is there, drawn at build time, is the one the store
    // shows when nothing is pending, pixel for pixel in either ink: nothing changes when the
    // store takes over. The window icon drawn with it is the application's.
    void theNeutralIconIsTheIconOfNothingPending() {
        const PanelPresenter::TrayState nothing = PanelPresenter::trayState(0);
        QCOMPARE(TrayIcon::neutralSymbol(), nothing.symbol);
        for (const QColor &window : {QColor(Qt::white), QColor(0x2b, 0x2b, 0x2d)}) {
            const QColor ink = TrayIcon::ink(window);
            const QIcon drawn = TrayIcon::draw(nothing.symbol, nothing.count, ink);
            for (int pixels : TrayIcon::sizes) {
                QFile file(QStringLiteral(TOOLBOX_TRAY_PICTURE_DIR "/") + TrayIcon::neutralFile(ink, pixels));
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
                const QByteArray pixelData = file.readAll();
                QCOMPARE(pixelData.size(), qsizetype(pixels) * pixels * 4);
                const QImage kept(reinterpret_cast<const uchar *>(pixelData.constData()), pixels, pixels,
                                  QImage::Format_ARGB32_Premultiplied);
                QCOMPARE(kept, drawn.pixmap(pixels, pixels).toImage().convertToFormat(kept.format()));
            }
        }
        // The window icon drawn ahead is the application's icon.
        QFile file(QStringLiteral(TOOLBOX_TRAY_PICTURE_DIR "/") + TrayIcon::windowIconFile());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray pixelData = file.readAll();
        const int pixels = TrayIcon::windowIconPixels;
        QCOMPARE(pixelData.size(), qsizetype(pixels) * pixels * 4);
        const QImage kept(reinterpret_cast<const uchar *>(pixelData.constData()), pixels, pixels,
                          QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(kept, Symbols::appIcon(pixels).convertToFormat(kept.format()));
    }

    // A long download moves only its row's bar and status line: no property of the panel is
    // notified, and the tray icon is drawn again only once what it shows changes.
    void aDownloadRedrawsOnlyWhatItChanges() {
        publishThreeWithTwoOld();
        startStore();
        QSystemTrayIcon tray;
        TrayPicture picture(&tray, panel.get());
        QCOMPARE(picture.renders(), 1);
        // The first step turns the row's button into the bar.
        StoreProbe::setPhase(*store, u"player"_s, Phase::downloading(0));
        QTRY_COMPARE(rowOf(*panel, u"player"_s).actionKind, u"progress"_s);

        QSignalSpy rowChanges(panel->rows(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(panel->rows(), &QAbstractItemModel::modelReset);
        std::vector<std::unique_ptr<QSignalSpy>> notified;
        const QMetaObject *meta = panel->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            if (meta->property(i).hasNotifySignal())
                notified.push_back(
                    std::make_unique<QSignalSpy>(panel.get(), meta->property(i).notifySignal()));
        QVERIFY(notified.size() >= 15);
        // A 32 MB archive reports its progress about 510 times.
        for (int tick = 1; tick <= 510; ++tick) {
            StoreProbe::setPhase(*store, u"player"_s, Phase::downloading(tick / 512.0));
            QCoreApplication::processEvents();
        }
        QCOMPARE(picture.renders(), 1);
        QCOMPARE(resets.count(), 0);
        for (const auto &spy : notified)
            QVERIFY2(spy->isEmpty(), spy->signal().constData());
        QVERIFY(rowChanges.count() >= 100);
        const QList<int> moving{CatalogRows::ProgressRole, CatalogRows::StatusTextRole,
                                CatalogRows::AccessibleNameRole};
        int player = int(panel->rows()->all().indexOf(rowOf(*panel, u"player"_s)));
        for (const QList<QVariant> &change : rowChanges) {
            QCOMPARE(change.at(0).toModelIndex().row(), player);
            QCOMPARE(change.at(1).toModelIndex().row(), player);
            for (int role : change.at(2).value<QList<int>>())
                QVERIFY2(moving.contains(role), panel->rows()->roleNames().value(role).constData());
        }

        // One update fewer: a new badge.
        QDir(testEnvironment().systemApplications() + u"/Editor.app"_s).removeRecursively();
        store->rescan();
        QTRY_COMPARE(picture.renders(), 2);
        QCOMPARE(tray.toolTip(), panel->trayState().tooltip);
        // The same ink after a change of the palette draws nothing; another ink draws anew.
        QPalette original = QGuiApplication::palette();
        picture.paletteChanged();
        QCOMPARE(picture.renders(), 2);
        QPalette other = original;
        other.setColor(QPalette::Window,
                       original.color(QPalette::Window).lightness() > 128 ? Qt::black : Qt::white);
        QGuiApplication::setPalette(other);
        picture.paletteChanged();
        QGuiApplication::setPalette(original);
        QCOMPARE(picture.renders(), 3);
    }

    void updateAllLeavesRunningAppsAndSaysSo() {
        publishThreeWithTwoOld();
        QString player = installOld(u"player"_s, u"Player"_s);
        QProcess running;
        running.start(player + u"/Contents/MacOS/player"_s, {u"30"_s});
        QVERIFY(running.waitForStarted());
        startStore();
        QTRY_VERIFY(store->runningApp(store->tools().at(1)));

        waitForTask(panel->updateAll(store->updates()));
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
        waitForTask(store->install(viewer));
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
        waitForTask(store->rollback(viewer));
        QCOMPARE(store->installed().value(u"viewer"_s).version, u"2.0"_s);
        QCOMPARE(store->previousVersions().value(u"viewer"_s).version, u"1.0"_s);
        QCOMPARE(store->installed().value(u"viewer"_s).url.toLocalFile(),
                 testEnvironment().systemApplications() + u"/Viewer.app"_s);

        // Uninstalling takes the kept copy along.
        waitForTask(store->uninstall(viewer));
        QVERIFY(store->previousVersions().isEmpty());
        QVERIFY(!QFileInfo::exists(testEnvironment().cacheFolder() + u"/previous/viewer"_s));
    }

    // However long the name and whatever badge and actions a row has, its actions stay whole
    // inside the panel's right margin and the name line gives way.
    void rowActionsStayInsideThePanel_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("installed"); // version of the installed copy, empty for none
        QTest::addColumn<bool>("fromStore");
        QTest::addColumn<QString>("phase"); // "", "downloading" or "verifying"
        QTest::addColumn<QString>("badge");
        QTest::newRow("install") << u"plain"_s << QString() << false << QString() << QString();
        QTest::newRow("unavailable") << u"too new"_s << QString() << false << QString() << QString();
        QTest::newRow("GitHub page") << u"github without file"_s << QString() << false << QString()
                                     << u"GitHub"_s;
        QTest::newRow("App Store page")
            << u"appStore only"_s << QString() << false << QString() << u"App Store"_s;
        QTest::newRow("update and menu") << u"plain"_s << u"1.0"_s << false << QString() << QString();
        QTest::newRow("open and menu, GitHub")
            << u"github with file"_s << u"2024.11.3-beta.7"_s << false << QString() << u"GitHub"_s;
        QTest::newRow("App Store update and menu")
            << u"appStore copy"_s << u"1.0"_s << true << QString() << u"App Store"_s;
        QTest::newRow("download") << u"github with file"_s << QString() << false << u"downloading"_s
                                  << u"GitHub"_s;
        QTest::newRow("verifying") << u"appStore copy"_s << u"1.0"_s << true << u"verifying"_s
                                   << u"App Store"_s;
    }
    void rowActionsStayInsideThePanel() {
        QFETCH(QString, shape);
        QFETCH(QString, installed);
        QFETCH(bool, fromStore);
        QFETCH(QString, phase);
        QFETCH(QString, badge);
        CatalogTool tool = shapedEntry(shape);
        startBareStore({tool});
        if (!installed.isEmpty())
            StoreProbe::setInstalled(
                *store,
                {{tool.id,
                  InstalledApp{QUrl::fromLocalFile(u"/A/Lang.app"_s), installed, {}, {}, fromStore}}});
        if (phase == u"downloading"_s)
            StoreProbe::setPhase(*store, tool.id, Phase::downloading(0.426));
        else if (phase == u"verifying"_s)
            StoreProbe::setPhase(*store, tool.id, Phase::verifying());
        panel->rebuild();
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);

        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(view->rootObject(), u"row-lang"_s)));
        QQuickItem *actions = findItem(row, u"actions"_s);
        QQuickItem *nameLine = findItem(row, u"nameLine"_s);
        QVERIFY(actions && nameLine);
        QTRY_VERIFY(actions->width() > 0);
        QCOMPARE(findItem(row, u"badge"_s)->isVisible(), !badge.isEmpty());
        QRectF actionBox = actions->mapRectToScene(QRectF(0, 0, actions->width(), actions->height()));
        QRectF nameBox = nameLine->mapRectToScene(QRectF(0, 0, nameLine->width(), nameLine->height()));
        QVERIFY2(actionBox.right() <= 380 - 14 + 0.5, qPrintable(QString::number(actionBox.right())));
        QVERIFY2(nameBox.right() <= actionBox.left(), qPrintable(QString::number(nameBox.right())));
        // The name gives way: it is drawn shortened, not at its full length.
        QQuickItem *name = findItem(row, u"name"_s);
        QVERIFY(name->width() < name->implicitWidth());
        // Every visible button lies inside the actions' box.
        for (QQuickItem *child : actions->childItems()) {
            if (!child->isVisible())
                continue;
            QRectF box = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
            QVERIFY2(box.right() <= 380 - 14 + 0.5, qPrintable(QString::number(box.right())));
        }
    }

    // Typing searches at once, Escape clears and then closes, the arrows walk the rows, Return,
    // Space and Shift+F10 act on the marked row.
    void theKeyboardReachesEverything() {
        publish(u"viewer"_s, u"Viewer"_s, u"1.0"_s);
        publish(u"editor"_s, u"Editor"_s, u"2.0"_s);
        QString viewer = installOld(u"viewer"_s, u"Viewer"_s);
        startStore();
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        QQuickItem *search = findItem(root, u"searchField"_s);
        QQuickItem *list = listOf(*view);
        QVERIFY(search->hasActiveFocus());
        QSignalSpy closing(root, SIGNAL(closeRequested()));

        type(*view, u"edi"_s);
        QCOMPARE(panel->search(), u"edi"_s);
        // Opened again with the search kept, typing starts a new one.
        QMetaObject::invokeMethod(root, "focusSearch");
        type(*view, u"view"_s);
        QCOMPARE(panel->search(), u"view"_s);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(view.get(), Qt::Key_Backspace);
        type(*view, u"edi"_s);
        QCOMPARE(panel->search(), u"edi"_s);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(panel->search(), QString());
        QCOMPARE(closing.count(), 0);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(closing.count(), 1);

        // Down leaves the search for the first row, Up goes back.
        QTest::keyClick(view.get(), Qt::Key_Down);
        QVERIFY(list->hasActiveFocus());
        QCOMPARE(panel->idAt(list->property("currentIndex").toInt()), u"viewer"_s);
        QTRY_VERIFY(findItem(root, u"row-viewer"_s)->property("current").toBool());
        QTest::keyClick(view.get(), Qt::Key_Down);
        QCOMPARE(panel->idAt(list->property("currentIndex").toInt()), u"editor"_s);
        QTest::keyClick(view.get(), Qt::Key_Down); // the last row stays marked
        QCOMPARE(panel->idAt(list->property("currentIndex").toInt()), u"editor"_s);
        QTest::keyClick(view.get(), Qt::Key_Up);
        QCOMPARE(panel->idAt(list->property("currentIndex").toInt()), u"viewer"_s);

        // Space opens and closes the details, Return runs the button ("Öffnen").
        QTest::keyClick(view.get(), Qt::Key_Space);
        QVERIFY(panel->rows()->all().at(list->property("currentIndex").toInt()).expanded);
        QTest::keyClick(view.get(), Qt::Key_Space);
        QVERIFY(!panel->rows()->all().at(list->property("currentIndex").toInt()).expanded);
        QTest::keyClick(view.get(), Qt::Key_Return);
        QCOMPARE(workspace->launched, QStringList{viewer});

        // Shift+F10 and the menu key open the row's "…" menu, which is made then; Escape closes
        // only the menu.
        QVERIFY(!findItem(root, u"row-viewer"_s)->findChild<QObject *>(u"rowMenu"_s));
        QTest::keyClick(view.get(), Qt::Key_F10, Qt::ShiftModifier);
        QObject *menu = findItem(root, u"row-viewer"_s)->findChild<QObject *>(u"rowMenu"_s);
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(closing.count(), 1);
        QTRY_VERIFY(list->hasActiveFocus());
        QTest::keyClick(view.get(), Qt::Key_Menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());

        // Typing on a row goes on in the search field.
        list->forceActiveFocus();
        type(*view, u"ed"_s);
        QCOMPARE(panel->search(), u"ed"_s);
        QVERIFY(search->hasActiveFocus());
        QTest::keyClick(view.get(), Qt::Key_Up);
        QVERIFY(search->hasActiveFocus());
    }

    // Text from a feed is shown as it is: markup in a name neither draws nor loads anything.
    void feedTextIsNeverMarkup() {
        const QString markup = u"<img src=\"http://127.0.0.1:1/pixel\"><b>Notizwerk</b>"_s;
        CatalogTool tool = shapedEntry(u"plain"_s);
        tool.id = u"notizwerk"_s;
        tool.release.name = markup;
        tool.release.tagline = u"<i>kursiv</i> &amp; <a href=\"http://127.0.0.1:1/\">Link</a>"_s;
        tool.release.version = u"<u>3.0</u>"_s;
        startBareStore({tool});
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(view->rootObject(), u"row-notizwerk"_s)));
        QQuickItem *name = findItem(row, u"name"_s);
        QCOMPARE(name->property("text").toString(), markup);
        QCOMPARE(name->property("textFormat").toInt(), 0); // Text.PlainText
        // Drawn as text, the literal is far wider than the one bold word markup would leave.
        QFont font = name->property("font").value<QFont>();
        QVERIFY2(name->implicitWidth() >= QFontMetricsF(font).horizontalAdvance(markup) - 1,
                 qPrintable(QString::number(name->implicitWidth())));
        // Every text item of the panel that shows a feed's text is plain.
        QList<QQuickItem *> pending{view->rootObject()};
        int seen = 0;
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            pending.append(item->childItems());
            QString text = item->property("text").toString();
            if (item->inherits("QQuickText") && text.contains(u'<')) {
                ++seen;
                QVERIFY2(item->property("textFormat").toInt() == 0, qPrintable(text));
            }
        }
        QVERIFY(seen >= 3);

        // The notice line and the question of the confirmation bar carry the name as text too.
        store->show(markup + u" wurde installiert."_s, false);
        panel->perform(u"notizwerk"_s, int(RowPresenter::Command::uninstall));
        for (const QString &objectName : {u"noticeText"_s, u"confirmMessage"_s}) {
            QQuickItem *shown = nullptr;
            QTRY_VERIFY2((shown = findItem(view->rootObject(), objectName)), qPrintable(objectName));
            QString text = shown->property("text").toString();
            // Paths in a notice may carry word joiners after their slashes; the name stays text.
            QVERIFY2(QString(text).remove(QChar(0x2060)).contains(markup), qPrintable(text));
            QFont shownFont = shown->property("font").value<QFont>();
            QVERIFY2(shown->implicitWidth() >= QFontMetricsF(shownFont).horizontalAdvance(text) - 1,
                     qPrintable(objectName + u' ' + QString::number(shown->implicitWidth())));
        }
    }

    // Return on a focused button in the confirmation bar presses that button, never the row's
    // own button behind it; the row's ring shows only while the list itself has the keyboard.
    // From the row, the first Tab reaches the bar's first button; once the bar is answered, the
    // keyboard is back on the row, where typing searches.
    void returnPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Abbrechen") << u"cancelConfirm"_s;
        QTest::newRow("Deinstallieren") << u"confirmButton"_s;
    }
    void returnPressesTheFocusedButton() {
        QFETCH(QString, button);
        publish(u"viewer"_s, u"Viewer"_s, u"2.0"_s);
        QString viewer = installOld(u"viewer"_s, u"Viewer"_s);
        startStore();
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        QTest::keyClick(view.get(), Qt::Key_Down);
        QTRY_VERIFY(findItem(root, u"row-viewer"_s)->property("current").toBool());
        panel->perform(u"viewer"_s, int(RowPresenter::Command::uninstall));
        QQuickItem *target = nullptr;
        QTRY_VERIFY((target = findItem(root, button)));
        // Tab walks to the button, as a user would: the bar's buttons come first.
        QTest::keyClick(view.get(), Qt::Key_Tab);
        if (button == u"confirmButton"_s)
            QTest::keyClick(view.get(), Qt::Key_Tab);
        QCOMPARE(view->activeFocusItem(), target);
        QVERIFY(target->property("visualFocus").toBool());
        QVERIFY(!findItem(root, u"row-viewer"_s)->property("current").toBool());
        QVERIFY(!findItem(root, u"rowFocusRing"_s)->isVisible());

        QTest::keyClick(view.get(), Qt::Key_Return);
        QVERIFY(workspace->launched.isEmpty());
        QVERIFY(store->phases().isEmpty());
        if (button == u"cancelConfirm"_s) {
            QTRY_VERIFY(!findItem(root, u"confirmBar"_s));
            QVERIFY(QFileInfo::exists(viewer));
            QCOMPARE(store->installed().value(u"viewer"_s).version, u"1.0"_s);
            QTRY_VERIFY(findItem(root, u"row-viewer"_s)->property("current").toBool());
            QTest::keyClick(view.get(), Qt::Key_V);
            QTest::keyClick(view.get(), Qt::Key_I);
            QCOMPARE(panel->search(), u"vi"_s);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(viewer), 10000);
        }
    }

    // After the row's menu, opened by mouse or keyboard and closed by Escape, the keyboard still
    // acts: typing searches and Escape closes the panel. A menu opened from the keyboard has its
    // first entry marked; a marked destructive entry is drawn in the highlight's text colour.
    void theKeyboardActsAfterAMenu_data() {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }
    void theKeyboardActsAfterAMenu() {
        QFETCH(bool, byKeyboard);
        publish(u"viewer"_s, u"Viewer"_s, u"1.0"_s);
        installOld(u"viewer"_s, u"Viewer"_s);
        startStore();
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        QSignalSpy closing(root, SIGNAL(closeRequested()));
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(root, u"row-viewer"_s)));
        if (byKeyboard) {
            QTest::keyClick(view.get(), Qt::Key_Down);
            QTest::keyClick(view.get(), Qt::Key_F10, Qt::ShiftModifier);
        } else {
            QQuickItem *more = findItem(row, u"moreButton"_s);
            QTest::mouseClick(view.get(), Qt::LeftButton, {},
                              more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint());
        }
        QObject *menu = row->findChild<QObject *>(u"rowMenu"_s);
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(menu->property("currentIndex").toInt(), byKeyboard ? 0 : -1);

        // The destructive entry, marked, is drawn in the highlight's text colour.
        QQuickItem *destructive = nullptr;
        int index = -1;
        for (int i = 0; index < 0 && i < menu->property("count").toInt(); ++i) {
            QQuickItem *entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
            QQuickItem *label = entry ? findItem(entry, u"menuLabel"_s) : nullptr;
            if (label && label->property("text").toString() == u"Deinstallieren …"_s) {
                destructive = label;
                index = i;
            }
        }
        QVERIFY(destructive);
        QColor red = destructive->property("color").value<QColor>();
        menu->setProperty("currentIndex", index);
        QColor marked = destructive->property("color").value<QColor>();
        QVERIFY(marked != red);
        QCOMPARE(marked, QGuiApplication::palette().color(QPalette::Active, QPalette::HighlightedText));

        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(closing.count(), 0);
        type(*view, u"vi"_s);
        QCOMPARE(panel->search(), u"vi"_s);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(panel->search(), QString());
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(closing.count(), 1);
    }

    // When an install ends, its row moves to another section; the list stays where it was.
    // The list keeps its place when a row moves to another section and when the whole
    // catalogue is new (the one case that resets the model); a current row with the keyboard
    // moves along and keeps both.
    void theListKeepsItsPlaceWhenRowsMove_data() {
        QTest::addColumn<bool>("newCatalogue");
        QTest::newRow("a row moves") << false;
        QTest::newRow("a new catalogue") << true;
    }
    void theListKeepsItsPlaceWhenRowsMove() {
        QFETCH(bool, newCatalogue);
        startBareStore(numberedEntries(30));
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *list = listOf(*view);
        QTRY_VERIFY(list->property("contentHeight").toReal() > 1000);
        qreal origin = list->property("originY").toReal();
        list->setProperty("contentY", origin + 600);
        QTRY_VERIFY(findItem(view->rootObject(), u"row-app20"_s));
        QSignalSpy resets(panel->rows(), &QAbstractItemModel::modelReset);
        if (newCatalogue) {
            CatalogTools tools = numberedEntries(30);
            for (CatalogTool &tool : tools)
                tool.id = u"neu-"_s + tool.id;
            StoreProbe::setTools(*store, tools);
        } else {
            StoreProbe::setInstalled(*store, installedCopies({u"app20"_s}));
        }
        panel->rebuild();
        QCOMPARE(resets.count(), newCatalogue ? 1 : 0);
        if (!newCatalogue)
            QCOMPARE(sectionOf(*panel, u"app20"_s), u"INSTALLIERT"_s);
        QTest::qWait(50);
        qreal kept = list->property("contentY").toReal() - list->property("originY").toReal();
        QVERIFY2(kept > 400, qPrintable(QString::number(kept)));
    }

    // The keyboard's row moves with its app to the other section and keeps the keyboard, in
    // sight; Down then goes on from there.
    void theKeyboardFollowsAMovedRow() {
        startBareStore(numberedEntries(30));
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *list = listOf(*view);
        QTRY_VERIFY(findItem(view->rootObject(), u"row-app00"_s));
        for (int i = 0; i <= 20; ++i)
            QTest::keyClick(view.get(), Qt::Key_Down);
        QTRY_COMPARE(list->property("currentIndex").toInt(), 20);
        QVERIFY(list->property("holdsKeyboard").toBool());
        StoreProbe::setInstalled(*store, installedCopies({u"app20"_s}));
        panel->rebuild();
        QCOMPARE(panel->rows()->all().at(0).toolId, u"app20"_s);
        QTRY_COMPARE(list->property("currentIndex").toInt(), 0);
        QVERIFY(list->property("holdsKeyboard").toBool());
        QQuickItem *row = findItem(view->rootObject(), u"row-app20"_s);
        QTRY_VERIFY(row && row->property("current").toBool());
        QTRY_VERIFY(row->y() + row->height() > list->property("contentY").toReal());
        QVERIFY(row->y() < list->property("contentY").toReal() + list->height());
        QTest::keyClick(view.get(), Qt::Key_Down);
        QTRY_COMPARE(panel->idAt(list->property("currentIndex").toInt()), u"app00"_s);
    }

    // One change of the catalogue, as the store reports it, gives exactly its one signal of the
    // model, for the one row, and never a reset: a phase only that row's changed roles, an
    // install that ends a move to the installed section, an uninstall the move back, a new
    // entry an insertion and an entry gone a removal.
    void oneChangeGivesItsOneSignal_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("signal");
        // The signal's first row and, for a move, its destination (the row it goes before).
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("after");
        // Where the one row whose content changes ends up; -1 for none.
        QTest::addColumn<int>("changedRow");
        // Before: app02 installed, first ("20134").
        QTest::newRow("phase") << u"phase"_s << QByteArray("dataChanged") << 3 << -1 << u"20134"_s << 3;
        QTest::newRow("install ends") << u"install"_s << QByteArray("rowsMoved") << 3 << 1 << u"23014"_s << 1;
        QTest::newRow("uninstall") << u"uninstall"_s << QByteArray("rowsMoved") << 0 << 3 << u"01234"_s << 2;
        QTest::newRow("new entry") << u"add"_s << QByteArray("rowsInserted") << 5 << -1 << u"201345"_s << -1;
        QTest::newRow("entry gone") << u"drop"_s << QByteArray("rowsRemoved") << 2 << -1 << u"2034"_s << -1;
    }
    void oneChangeGivesItsOneSignal() {
        QFETCH(QString, change);
        QFETCH(QByteArray, signal);
        QFETCH(int, row);
        QFETCH(int, destination);
        QFETCH(QString, after);
        QFETCH(int, changedRow);
        CatalogTools tools = numberedEntries(5);
        startBareStore(tools);
        StoreProbe::setInstalled(*store, installedCopies({u"app02"_s}));
        panel->rebuild();
        CatalogRows *rows = panel->rows();
        QCOMPARE(idLetters(*rows), u"20134"_s);
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::map<QByteArray, std::unique_ptr<QSignalSpy>> spies;
        spies["modelReset"] = std::make_unique<QSignalSpy>(rows, &QAbstractItemModel::modelReset);
        spies["layoutChanged"] = std::make_unique<QSignalSpy>(rows, &QAbstractItemModel::layoutChanged);
        spies["rowsInserted"] = std::make_unique<QSignalSpy>(rows, &QAbstractItemModel::rowsInserted);
        spies["rowsRemoved"] = std::make_unique<QSignalSpy>(rows, &QAbstractItemModel::rowsRemoved);
        spies["rowsMoved"] = std::make_unique<QSignalSpy>(rows, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);

        if (change == u"phase"_s) {
            // A phase remakes its own row only: an uninstall the store has not announced yet
            // stays unseen, where remaking every row would move app02.
            {
                QSignalBlocker quiet(store.get());
                StoreProbe::setInstalled(*store, {});
            }
            StoreProbe::setPhase(*store, u"app03"_s, Phase::downloading(0.25));
        } else if (change == u"install"_s) {
            StoreProbe::setInstalled(*store, installedCopies({u"app02"_s, u"app03"_s}));
        } else if (change == u"uninstall"_s) {
            StoreProbe::setInstalled(*store, {});
        } else if (change == u"add"_s) {
            StoreProbe::setTools(*store, tools << numberedEntries(6).last());
        } else {
            tools.removeAt(1);
            StoreProbe::setTools(*store, tools);
        }
        QTRY_VERIFY(signal == "dataChanged" ? !changed.isEmpty() : !spies.at(signal)->isEmpty());
        QCoreApplication::processEvents();

        QCOMPARE(idLetters(*rows), after);
        for (const auto &[kind, spy] : spies)
            QCOMPARE(spy->count(), kind == signal ? 1 : 0);
        if (signal == "dataChanged") {
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first().at(0).toModelIndex().row(), row);
            QList<int> roles = changed.first().at(2).value<QList<int>>();
            QVERIFY(roles.contains(CatalogRows::ProgressRole));
            QVERIFY(!roles.contains(CatalogRows::SectionRole));
        } else {
            const QList<QVariant> &sent = spies.at(signal)->first();
            QCOMPARE(sent.at(1).toInt(), row);
            QCOMPARE(sent.at(2).toInt(), row);
            if (signal == "rowsMoved")
                QCOMPARE(sent.at(4).toInt(), destination);
        }
        // Content changes only where the change is: the phase's row or the moved app's.
        for (const QList<QVariant> &each : changed) {
            QCOMPARE(each.at(0).toModelIndex().row(), changedRow);
            QCOMPARE(each.at(1).toModelIndex().row(), changedRow);
        }
        if (signal == "rowsMoved") {
            QVERIFY(!changed.isEmpty());
            QVERIFY(changed.last().at(2).value<QList<int>>().contains(CatalogRows::SectionRole));
        }
    }

    // Any new list from any old one: the model ends up with the new rows in the new order,
    // moving as few rows as it can, and resets only when no app of the old list is left.
    void anyNewListIsReachedWithFewMoves_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("resets");
        QTest::newRow("the same") << u"abcde"_s << u"abcde"_s << 0 << 0;
        QTest::newRow("last to first") << u"abcde"_s << u"eabcd"_s << 1 << 0;
        QTest::newRow("first to last") << u"abcde"_s << u"bcdea"_s << 1 << 0;
        QTest::newRow("two swapped") << u"abcde"_s << u"adcbe"_s << 2 << 0;
        QTest::newRow("reversed") << u"abcde"_s << u"edcba"_s << 4 << 0;
        QTest::newRow("moved, new and gone") << u"abcde"_s << u"xdaybe"_s << 1 << 0;
        QTest::newRow("from nothing") << u""_s << u"abc"_s << 0 << 0;
        QTest::newRow("to nothing") << u"abc"_s << u""_s << 0 << 0;
        QTest::newRow("all new") << u"abc"_s << u"xyz"_s << 0 << 1;
        QTest::newRow("an app twice") << u"abc"_s << u"abca"_s << 0 << 1;
        QTest::newRow("no longer twice") << u"abca"_s << u"abc"_s << 0 << 1;
    }
    void anyNewListIsReachedWithFewMoves() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, moves);
        QFETCH(int, resets);
        auto list = [](const QString &letters) {
            QList<CatalogRow> rows;
            for (QChar letter : letters)
                rows.append(
                    CatalogRow{.section = u"available"_s, .toolId = letter, .name = letter.toUpper()});
            return rows;
        };
        CatalogRows rows;
        rows.assign(list(before), false);
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy moved(&rows, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        rows.assign(list(after), false);
        QCOMPARE(rows.all(), list(after));
        // The first rows come in one insertion.
        if (before.isEmpty())
            QCOMPARE(inserted.count(), after.isEmpty() ? 0 : 1);
        QCOMPARE(moved.count(), moves);
        QCOMPARE(reset.count(), resets);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(rows.section(u"available"_s)->count(), after.size());
    }

    // A double click opens an installed app without its details, and does nothing at all on an
    // app that is not installed; a single click opens the details.
    void doubleClickOpensOnlyInstalledApps_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed") << true;
        QTest::newRow("not installed") << false;
    }
    void doubleClickOpensOnlyInstalledApps() {
        QFETCH(bool, installed);
        publish(u"viewer"_s, u"Viewer"_s, u"1.0"_s);
        QString viewer = installed ? installOld(u"viewer"_s, u"Viewer"_s) : QString();
        startStore();
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *name = nullptr;
        QTRY_VERIFY((name = findItem(view->rootObject(), u"name"_s)));
        QPoint at = name->mapToScene(QPointF(4, name->height() / 2)).toPoint();
        auto expanded = [&] { return rowOf(*panel, u"viewer"_s).expanded; };
        QTest::mouseDClick(view.get(), Qt::LeftButton, {}, at);
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
        QVERIFY(!expanded());
        QCOMPARE(workspace->launched, installed ? QStringList{viewer} : QStringList());

        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(expanded());
    }

    // A notice never breaks a path after its first slash: at a width where the plain text breaks
    // there, the shown text keeps "/Applications." whole on the next line.
    void noticeKeepsPathsWhole() {
        const QString notice = u"Keine Schreibrechte für /Applications."_s;
        QFont font;
        font.setPixelSize(13);
        auto firstLine = [&](const QString &text) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(QFontMetricsF(font).horizontalAdvance(u"Keine Schreibrechte für /Appl"_s));
            layout.endLayout();
            return text.left(line.textLength()).trimmed();
        };
        QCOMPARE(firstLine(notice), u"Keine Schreibrechte für /"_s);
        QCOMPARE(firstLine(PanelPresenter::noticeForDisplay(notice)), u"Keine Schreibrechte für"_s);
        QCOMPARE(PanelPresenter::noticeForDisplay(u"a / b"_s), u"a / b"_s);
    }

    // Name, version and badge share the line: each is shortened where needed, none is drawn
    // over another, and the name keeps a readable share.
    void theNameLineNeverOverlaps_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("version");
        QTest::newRow("long version") << u"plain"_s << u"0.63.2-20260401.101010 → 0.64.0-20260615.163555"_s;
        QTest::newRow("GitHub tag") << u"github"_s << u"v0.64.0-20260615.163555"_s;
        QTest::newRow("short") << u"github"_s << u"1.0"_s;
        QTest::newRow("long pre-release") << u"plain"_s << u"12.0.0-beta.7+build.20260615.163555"_s;
    }
    void theNameLineNeverOverlaps() {
        QFETCH(QString, shape);
        QFETCH(QString, version);
        CatalogTool tool = shapedEntry(shape);
        tool.release.version = version;
        startBareStore({tool});
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(view->rootObject(), u"row-lang"_s)));
        QQuickItem *line = findItem(row, u"nameLine"_s);
        QQuickItem *name = findItem(row, u"name"_s);
        QQuickItem *trailing = findItem(row, u"nameTrailing"_s);
        QQuickItem *badge = findItem(row, u"badge"_s);
        QTRY_VERIFY(line->width() > 100);
        // At least 40 % of the line and the name's first 12 characters.
        QFontMetricsF metrics(name->property("font").value<QFont>());
        qreal twelve = metrics.horizontalAdvance(tool.release.name.left(12) + u"…"_s);
        QVERIFY2(name->width() >= std::min(name->implicitWidth(), std::max(line->width() * 0.4, twelve)) - 1,
                 qPrintable(QString::number(name->width())));
        QVERIFY(trailing->x() >= name->width());
        QVERIFY2(trailing->x() + trailing->width() <= line->width() + 0.5,
                 qPrintable(QString::number(trailing->x() + trailing->width())));
        QCOMPARE(badge->isVisible(), shape == u"github"_s);
    }

    // The gear menu and a row's menu show every entry whole, inside the panel.
    void menusFitTheirTexts() {
        publish(u"viewer"_s, u"Viewer"_s, u"2.0"_s);
        installOld(u"viewer"_s, u"Viewer"_s);
        startStore();
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(root, u"row-viewer"_s)));
        auto entriesFit = [&](QObject *menu) {
            QVERIFY(menu);
            QTRY_VERIFY(menu->property("opened").toBool());
            int entries = 0;
            for (int i = 0; i < menu->property("count").toInt(); ++i) {
                QQuickItem *entry = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
                if (!entry || !entry->isVisible() || entry->property("text").toString().isEmpty())
                    continue;
                ++entries;
                QVERIFY2(entry->width() >= entry->implicitWidth() - 0.5,
                         qPrintable(entry->property("text").toString()));
                QRectF box = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
                QVERIFY2(
                    box.left() >= 0 && box.right() <= root->width(),
                    qPrintable(entry->property("text").toString() + u' ' + QString::number(box.right())));
            }
            QVERIFY(entries >= 3);
            QMetaObject::invokeMethod(menu, "close");
            QTRY_VERIFY(!menu->property("visible").toBool());
        };
        QQuickItem *gear = findItem(root, u"gearButton"_s);
        QMetaObject::invokeMethod(gear, "clicked");
        entriesFit(gear->findChild<QObject *>(u"gearMenu"_s));
        QMetaObject::invokeMethod(row, "popupMenu");
        entriesFit(row->findChild<QObject *>(u"rowMenu"_s));
    }

    // The gear menu by keyboard: Shift+Tab from the search field reaches the gear with its ring,
    // Space opens the menu with its first entry marked, Down skips what cannot be chosen (the
    // greyed-out update check, the line), Return chooses, and the gear has the keyboard and its
    // ring again. A press outside an open menu closes it and presses nothing below it.
    void theGearMenuByKeyboardAndMouse() {
        startBareStore({shapedEntry(u"plain"_s)});
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        QQuickItem *gear = findItem(root, u"gearButton"_s);
        QTest::keyClick(view.get(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(view->activeFocusItem(), gear);
        QVERIFY(gear->property("visualFocus").toBool());
        QTest::keyClick(view.get(), Qt::Key_Space);
        QObject *menu = gear->findChild<QObject *>(u"gearMenu"_s);
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(menu->property("currentIndex").toInt(), 0);
        QTest::keyClick(view.get(), Qt::Key_Down);
        QQuickItem *marked = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, marked),
                                  Q_ARG(int, menu->property("currentIndex").toInt()));
        QVERIFY(marked);
        QCOMPARE(marked->property("text").toString(), u"Quenlor Toolbox beenden"_s);
        QSignalSpy quit(panel.get(), &PanelController::quitRequested);
        QTest::keyClick(view.get(), Qt::Key_Return);
        QCOMPARE(quit.count(), 1);
        QVERIFY(!menu->property("visible").toBool());
        QCOMPARE(view->activeFocusItem(), gear);
        QVERIFY(gear->property("visualFocus").toBool());

        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          gear->mapToScene(QPointF(gear->width() / 2, gear->height() / 2)).toPoint());
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(menu->property("currentIndex").toInt(), -1);
        // The row's name lies beside the menu: a click there would open the row's details.
        QQuickItem *name = nullptr;
        QTRY_VERIFY((name = findItem(root, u"name"_s)));
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          name->mapToScene(QPointF(4, name->height() / 2)).toPoint());
        QVERIFY(!menu->property("visible").toBool());
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        QVERIFY(!rowOf(*panel, u"lang"_s).expanded);
        QCOMPARE(quit.count(), 1);
    }

    // What every button of the panel does: a click, Space (on its release), Return and Enter
    // press it; a press dragged off it and released elsewhere does not, nor Return with Ctrl.
    // Only a focus the keyboard brought shows the ring.
    void aButtonIsPressedByMouseAndKeys_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<bool>("ring");
        QTest::newRow("click") << u"click"_s << 1 << false;
        QTest::newRow("pressed, released elsewhere") << u"drag off"_s << 0 << false;
        QTest::newRow("Space") << u"space"_s << 1 << true;
        QTest::newRow("Return") << u"return"_s << 1 << true;
        QTest::newRow("Enter") << u"enter"_s << 1 << true;
        QTest::newRow("Ctrl+Return") << u"ctrl+return"_s << 0 << true;
    }
    void aButtonIsPressedByMouseAndKeys() {
        QFETCH(QString, way);
        QFETCH(int, clicks);
        QFETCH(bool, ring);
        QQmlEngine engine;
        QmlViews::prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quenlor.Controllers\n"
                          "Item { width: 120; height: 60\n"
                          "  Pressable { objectName: \"before\"; x: 0; y: 0; width: 20; height: 20 }\n"
                          "  Pressable { objectName: \"button\"; x: 40; y: 20; width: 40; height: 20 } }",
                          QUrl());
        QQuickWindow window;
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParentItem(window.contentItem());
        window.resize(120, 60);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QQuickItem *button = findItem(root.get(), u"button"_s);
        QSignalSpy clicked(button, SIGNAL(clicked()));
        if (way == u"click"_s) {
            QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(60, 30));
        } else if (way == u"drag off"_s) {
            QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(60, 30));
            QTest::mouseMove(&window, QPoint(110, 50));
            QVERIFY(!button->property("down").toBool());
            QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(110, 50));
        } else {
            findItem(root.get(), u"before"_s)->forceActiveFocus();
            QTest::keyClick(&window, Qt::Key_Tab);
            if (way == u"space"_s) {
                QTest::keyPress(&window, Qt::Key_Space);
                QVERIFY(button->property("down").toBool());
                QCOMPARE(clicked.count(), 0);
                QTest::keyRelease(&window, Qt::Key_Space);
            } else if (way == u"return"_s) {
                QTest::keyClick(&window, Qt::Key_Return);
            } else if (way == u"enter"_s) {
                QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
            } else {
                QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
            }
        }
        QCOMPARE(clicked.count(), clicks);
        QVERIFY(button->hasActiveFocus());
        QCOMPARE(button->property("visualFocus").toBool(), ring);
        QVERIFY(!button->property("down").toBool());
    }

    // Walks the accessibility tree of the panel in its fullest state (details, confirmation,
    // notice, download) and of the settings: every element a user can act on has a name.
    void everyControlHasAnAccessibleName() {
        publish(u"viewer"_s, u"Viewer"_s, u"2.0"_s);
        publish(u"editor"_s, u"Editor"_s, u"2.0"_s);
        publish(u"player"_s, u"Player"_s, u"2.0"_s);
        installOld(u"viewer"_s, u"Viewer"_s);
        startStore();
        QAccessible::setActive(true);
        panel->toggle(u"viewer"_s);
        panel->perform(u"viewer"_s, int(RowPresenter::Command::uninstall));
        StoreProbe::setPhase(*store, u"player"_s, Phase::downloading(0.5));
        store->show(u"Etwas ist schiefgegangen."_s, true);
        panel->rebuild();
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QTRY_VERIFY(findItem(view->rootObject(), u"row-player"_s));
        QAccessibleInterface *top = QAccessible::queryAccessibleInterface(view.get());
        QVERIFY(top);
        QStringList unnamed;
        unnamedControls(top, unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u"; "_s)));

        // A row reads as name, version and status.
        QQuickItem *row = findItem(view->rootObject(), u"row-viewer"_s);
        QAccessibleInterface *rowNode = QAccessible::queryAccessibleInterface(row);
        QCOMPARE(rowNode->role(), QAccessible::ListItem);
        QCOMPARE(rowNode->text(QAccessible::Name), u"Viewer, Version 1.0, Update auf 2.0 verfügbar"_s);

        SettingsController settings(store.get(), nullptr, {});
        QQmlEngine settingsEngine;
        QmlViews::prepareEngine(settingsEngine, {.settings = &settings});
        for (int tab : {0, 1, 2}) {
            std::unique_ptr<QQuickView> window(QmlViews::makeView(settingsEngine, u"Settings.qml"_s));
            QVERIFY(window);
            QMetaObject::invokeMethod(window->rootObject(), "showTab", Q_ARG(QVariant, tab));
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            unnamed.clear();
            unnamedControls(QAccessible::queryAccessibleInterface(window.get()), unnamed);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u"; "_s)));
        }
        QAccessible::setActive(false);
    }

    // Every view loads with all its imports, and the folder dialog (whose modules load only when
    // it opens) opens: a missing runtime module fails here, not in front of a user.
    void everyQmlViewLoadsWithItsModules() {
        startBareStore({});
        SettingsController settings(store.get(), nullptr, {});
        QQmlEngine engine;
        QmlViews::prepareEngine(engine, {.panel = panel.get(), .settings = &settings});
        QStringList failures;
        for (QDirIterator it(u":/qt/qml/Quenlor/Toolbox"_s, {u"*.qml"_s}); it.hasNext();) {
            QString file = it.next();
            QFile text(file);
            // A singleton is made by the engine when a view first uses it, never as a component.
            if (text.open(QIODevice::ReadOnly) && text.readAll().contains("pragma Singleton"))
                continue;
            QQmlComponent component(&engine, QUrl(u"qrc"_s + file));
            if (component.isError())
                failures.append(component.errorString());
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"\n"_s)));

        static QStringList warnings;
        warnings.clear();
        auto previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
                // What QML reports when a module or a file of a view cannot be loaded.
                bool qml = text.contains(u"qml"_s, Qt::CaseInsensitive) || text.contains(u"module"_s) ||
                           (text.contains(u"plugin"_s, Qt::CaseInsensitive) && text.contains(u"load"_s));
                if (type != QtDebugMsg && type != QtInfoMsg && qml)
                    warnings.append(text);
            });
        std::unique_ptr<QQuickView> window(QmlViews::makeView(engine, u"Settings.qml"_s));
        QVERIFY(window);
        QMetaObject::invokeMethod(window->rootObject(), "showTab", Q_ARG(QVariant, 1));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QObject *dialog = window->rootObject()->findChild<QObject *>(u"folderDialog"_s);
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        QTest::qWait(300);
        bool shown = dialog->property("visible").toBool();
        QMetaObject::invokeMethod(dialog, "close");
        qInstallMessageHandler(previous);
        QVERIFY2(shown && warnings.isEmpty(), qPrintable(warnings.join(u"\n"_s)));
    }

    // "Erneut versuchen" shows the loading state for the attempt, even when it fails at once.
    void retryingShowsTheAttempt() {
        Settings().setValue(u"sourceURL"_s, QString(testEnvironment().root() + u"/fehlt"_s));
        store = std::make_unique<ToolboxStore>(ToolboxStore::Options{.startBackgroundTasks = false});
        store->start();
        panel = std::make_unique<PanelController>(store.get(), nullptr);
        waitForTask(store->refresh());
        QCOMPARE(panel->content(), PanelController::Content::Unavailable);
        panel->retry();
        QCOMPARE(panel->content(), PanelController::Content::Loading);
        QTRY_VERIFY(!store->isRefreshing());
        QCOMPARE(panel->content(), PanelController::Content::Loading);
        QTRY_COMPARE(panel->content(), PanelController::Content::Unavailable);
        QVERIFY(panel->placeholderText().contains(u"/fehlt"_s));

        // With a catalogue from before, the footer says offline and keeps the reason at hand.
        StoreProbe::setTools(*store, {shapedEntry(u"plain"_s)});
        QVERIFY(panel->offline());
        QCOMPARE(panel->offlineReason(), *store->loadError());
    }

    // Qt's own texts (key names in menus, the controls' dialogs) are German.
    void qtSpeaksGerman() {
        QVERIFY2(GermanTranslations::install(), "Qt's German translations are not installed");
        QCOMPARE(QKeySequence(u"Ctrl+,"_s).toString(QKeySequence::NativeText), u"Strg+,"_s);
        QCOMPARE(QKeySequence(u"Ctrl+Q"_s).toString(QKeySequence::NativeText), u"Strg+Q"_s);
        // German formats in Qt's dialogs, also in those that ask the system's locale (the folder
        // dialog's dates), while the programs it starts get the session's own; where the session
        // speaks another language, Qt's own dialogs, not the desktop's.
        QCOMPARE(QLocale().language(), QLocale::German);
        QCOMPARE(QLocale::system().language(), QLocale::German);
        QCOMPARE(QLocale::system().toString(QDate(2026, 12, 17), QLocale::LongFormat),
                 u"Donnerstag, 17. Dezember 2026"_s);
        QVERIFY(!qEnvironmentVariable("LC_ALL").startsWith(u"de_DE"_s) ||
                GermanTranslations::sessionIsGerman());
        QCOMPARE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs),
                 !GermanTranslations::sessionIsGerman());
    }

    // Icon files are decoded by what their contents are, whatever their names say (a downloaded
    // icon ends in ".icon"), at no more than the size asked for and keeping their shape; drawings
    // at that size. Anything else is no picture.
    void iconFilesAreReadByTheirContents_data() {
        QTest::addColumn<QByteArray>("format"); // written as; "svg", "text" or "none" for no file
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<QSize>("expected"); // empty: a null image
        QTest::newRow("PNG named .icon")
            << QByteArray("png") << u"a-1f.icon"_s << QSize(152, 76) << QSize(76, 38);
        QTest::newRow("small PNG stays small")
            << QByteArray("png") << u"b.icon"_s << QSize(20, 20) << QSize(20, 20);
        QTest::newRow("JPEG named .png")
            << QByteArray("jpeg") << u"c.png"_s << QSize(80, 80) << QSize(76, 76);
        QTest::newRow("drawing at the size asked for")
            << QByteArray("svg") << u"d.icon"_s << QSize() << QSize(76, 76);
        QTest::newRow("text") << QByteArray("text") << u"e.png"_s << QSize() << QSize();
        QTest::newRow("no file") << QByteArray("none") << u"f.png"_s << QSize() << QSize();
    }
    void iconFilesAreReadByTheirContents() {
        QFETCH(QByteArray, format);
        QFETCH(QString, name);
        QFETCH(QSize, natural);
        QFETCH(QSize, expected);
        QString file = testEnvironment().root() + u"/Icons mit % und #/"_s + name;
        QDir().mkpath(QFileInfo(file).path());
        if (format == "png" || format == "jpeg") {
            QImage picture(natural, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QVERIFY(picture.save(file, format.constData()));
        } else if (format != "none") {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(format == "svg"
                          ? QByteArray("<?xml version=\"1.0\"?>\n<!-- Zeichnung -->\n"
                                       "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                                       "<rect width=\"24\" height=\"24\" fill=\"red\"/></svg>")
                          : QByteArray("kein Bild, nur Text"));
        }
        QImage image = IconImages::read(file, QSize(76, 76));
        QCOMPARE(image.isNull(), expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(image.size(), expected);
        // The provider takes the path as the panel's rows name it: percent-encoded.
        IconImageProvider provider;
        QSize size;
        QImage provided =
            provider.requestImage(QString::fromLatin1(QUrl::toPercentEncoding(file)), &size, {76, 76});
        QCOMPARE(provided.size(), image.size());
        QCOMPARE(size, image.size());
    }

    // A catalogue in a local folder: its icon files reach the rows' images through the icon
    // provider, also from a folder whose name holds characters that mean something in a URL.
    void localIconsReachTheRows() {
        CatalogTool tool = shapedEntry(u"plain"_s);
        const QString source = testEnvironment().root() + u"/Quelle mit % und #"_s;
        QDir().mkpath(source + u"/assets/img"_s);
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(source + u"/assets/img/lang.png"_s, "png"));
        Settings().setValue(u"sourceURL"_s, source);
        store = std::make_unique<ToolboxStore>(
            ToolboxStore::Options{.startBackgroundTasks = false, .workspace = workspace.get()});
        store->start();
        StoreProbe::setTools(*store, {tool});
        panel = std::make_unique<PanelController>(store.get(), nullptr);
        QVERIFY2(rowOf(*panel, u"lang"_s).iconSource.startsWith(u"image://icon/"_s),
                 qPrintable(rowOf(*panel, u"lang"_s).iconSource));
        QQmlEngine engine;
        auto view = showPanel(engine);
        QVERIFY(view);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(view->rootObject(), u"row-lang"_s)));
        QQuickItem *icon = findItem(row, u"icon"_s);
        QVERIFY(icon);
        QTRY_COMPARE(icon->property("status").toInt(), 1); // Image.Ready
    }

    // An installed app without an icon of its own shows the desktop's generic application icon.
    void anAppWithoutIconShowsTheGenericOne() {
        publish(u"viewer"_s, u"Viewer"_s, u"1.0"_s);
        installOld(u"viewer"_s, u"Viewer"_s);
        startStore();
        QCOMPARE(rowOf(*panel, u"viewer"_s).iconSource, u"image://symbol/theme:application-x-executable"_s);
        QQmlEngine engine;
        QmlViews::prepareEngine(engine);
        if (!QIcon::hasThemeIcon(u"application-x-executable"_s))
            QSKIP("no icon theme with a generic application icon here");
        SymbolImageProvider provider;
        QSize size;
        QVERIFY(!provider.requestImage(u"theme:application-x-executable"_s, &size, QSize(76, 76)).isNull());
        QVERIFY(provider.requestImage(u"theme:no-such-icon-anywhere"_s, &size, QSize(76, 76)).isNull());
    }
};

// A widgets application, as in the tray: the folder dialog is a Qt Widgets dialog where the
// desktop offers none.
int main(int argc, char *argv[]) {
    GermanTranslations::prepareSystemLocale();
    testEnvironment();
    QApplication app(argc, argv);
    PanelTest test;
    return runTests(test, argc, argv);
}
#include "tst_panel.moc"
