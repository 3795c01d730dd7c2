/*
 * Runs the settings window's QML on a real store and controller and checks what a user would see
 * and reach: which controls are enabled, which notes and texts show, where keys and clicks lead
 * and how tall the window gets. Controls are found by their objectName in the item tree, so
 * renaming one in the QML breaks the tests that look for it. Settings files and kept archives are
 * put in place before the window is built, so that it starts from them. After that the tests act
 * on the view or the controller and wait where the QML follows later.
 */
#include "install/KeptArchives.h"
#include "store/ToolboxStore.h"
#include "support/StoreProbe.h"
#include "support/TestEnvironment.h"
#include "ui/QmlViews.h"
#include "ui/SettingsController.h"

#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {
// Searches depth first, an item before its children, and returns the first match, or null if there
// is none. It follows childItems(), the visual tree, so it finds items by where they are drawn,
// whatever object owns them. root must not be null.
QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// The settings window on a store of its own, as the tray shows it.
struct SettingsWindow {
    // The order of the members matters: settings takes the address of store, and destruction runs
    // backwards, so the view goes before its engine, and both go before the controller and the
    // store. The tests unpack the struct with a structured binding, which needs exactly these four
    // members in this order.
    ToolboxStore store{ToolboxStore::Options{.startBackgroundTasks = false}};
    SettingsController settings{&store, nullptr, {}};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
    // The store is started and the controller handed to the engine before the QML is loaded, since
    // its bindings are evaluated while the view is made. view takes over the returned pointer; the
    // tests check it for null before they use it.
    SettingsWindow() {
        store.start();
        QmlViews::prepareEngine(engine, {.settings = &settings});
        view.reset(QmlViews::makeView(engine, u"Settings.qml"_s));
    }
};
} // namespace

// The settings window drawn offscreen: what an administrator fixed is disabled and noted.
class SettingsWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row too, so a lock written for one row does not reach the next.
    void init() { testEnvironment().reset(); }

    void lockedSettingsAreDisabledWithANote_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("tab");
        QTest::newRow("source") << u"sourceURL"_s
                                << QStringList{u"sourceField"_s, u"chooseFolder"_s, u"defaultButton"_s}
                                << u"sourceLockedNote"_s << 1;
        QTest::newRow("interval") << u"autoCheckHours"_s << QStringList{u"interval"_s}
                                  << u"generalLockedNote"_s << 0;
        QTest::newRow("menu entries")
            << u"desktopEntries"_s << QStringList{u"desktopEntries"_s} << u"installLockedNote"_s << 1;
    }
    void lockedSettingsAreDisabledWithANote() {
        QFETCH(QString, key);
        QFETCH(QStringList, controls);
        QFETCH(QString, note);
        QFETCH(int, tab);
        // The source is set in each row, but only the row's own key stands under [Locked]. As this
        // source is not the default, "defaultButton" would be usable without the lock, so finding
        // it disabled shows the lock at work.
        writeFile(testEnvironment().systemConfig() + u"/quenlor-toolbox/settings.ini"_s,
                  "sourceURL=/srv/mirror\n[Locked]\n" + key.toUtf8() + "=true\n");
        SettingsWindow window;
        auto &[store, settings, engine, view] = window;
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        // Set before the controls are looked at: on another tab they would be disabled anyway, and
        // isEnabled() would say nothing about the lock.
        root->setProperty("currentTab", tab);
        for (const QString &name : controls) {
            QQuickItem *control = findItem(root, name);
            QVERIFY2(control, qPrintable(name));
            QVERIFY2(!control->isEnabled(), qPrintable(name));
        }
        QQuickItem *shown = findItem(root, note);
        QVERIFY(shown);
        // isVisible() takes the parents into account, so the note counts only if its tab is shown
        // as well.
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->property("text").toString(), u"Vom Administrator festgelegt."_s);
        // The others stay usable and unnoted.
        // A tab that is not shown is disabled as a whole: each control is looked at on its tab.
        root->setProperty("currentTab", 0);
        // No row locks checkOnLaunch or installLocation, so the controls looked at here have to
        // stay enabled in each.
        QVERIFY(findItem(root, u"checkOnLaunch"_s)->isEnabled());
        root->setProperty("currentTab", 1);
        QVERIFY(findItem(root, u"location"_s)->isEnabled());
        // Only the source row gets to this check: the interval row has tab 0, and in the row for
        // the menu entries this note is the one that has to show.
        if (note != u"installLockedNote"_s && tab == 1)
            QVERIFY(!findItem(root, u"installLockedNote"_s)->isVisible());
    }

    // The pickers show every value the settings allow, also one set by hand or locked by an
    // administrator, as what is in force.
    void pickersShowEveryAllowedValue_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("shown");
        QTest::newRow("6") << u"autoCheckHours"_s << u"6"_s << false << u"interval"_s << u"Alle 6 Stunden"_s;
        QTest::newRow("12") << u"autoCheckHours"_s << u"12"_s << false << u"interval"_s
                            << u"Alle 12 Stunden"_s;
        QTest::newRow("48") << u"autoCheckHours"_s << u"48"_s << false << u"interval"_s
                            << u"Alle 48 Stunden"_s;
        QTest::newRow("locked 48") << u"autoCheckHours"_s << u"48"_s << true << u"interval"_s
                                   << u"Alle 48 Stunden"_s;
        // The value is 2^32 + 1: cut to 32 bits it would be 1 hour. It is shown as 8760 instead,
        // written with the German thousands dot.
        QTest::newRow("beyond int") << u"autoCheckHours"_s << u"4294967297"_s << false << u"interval"_s
                                    << u"Alle 8.760 Stunden"_s;
        // A number below zero is shown as "never", not as a count of hours.
        QTest::newRow("negative") << u"autoCheckHours"_s << u"-3"_s << false << u"interval"_s << u"Nie"_s;
        QTest::newRow("user") << u"installLocation"_s << u"user"_s << false << u"location"_s
                              << u"Benutzer-Programme (~/Applications)"_s;
        QTest::newRow("locked user") << u"installLocation"_s << u"user"_s << true << u"location"_s
                                     << u"Benutzer-Programme (~/Applications)"_s;
        // Text that names no known location is shown as the /Applications entry instead of leaving
        // the picker empty.
        QTest::newRow("other text") << u"installLocation"_s << u"irgendwo"_s << false << u"location"_s
                                    << u"Programme (/Applications)"_s;
    }
    void pickersShowEveryAllowedValue() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, locked);
        QFETCH(QString, picker);
        QFETCH(QString, shown);
        // The value has to come before [Locked], because a key in an INI file belongs to the
        // section above it. In the row "locked 48" the file reads autoCheckHours=48, then
        // [Locked], then autoCheckHours=true.
        QByteArray line = key.toUtf8() + '=' + value.toUtf8() + '\n';
        // A locked value goes into the system-wide file together with its lock, the others into
        // the user's own file.
        if (locked)
            writeFile(testEnvironment().systemConfig() + u"/quenlor-toolbox/settings.ini"_s,
                      line + "[Locked]\n" + key.toUtf8() + "=true\n");
        else
            writeFile(testEnvironment().home() + u"/.config/quenlor-toolbox/settings.ini"_s, line);
        SettingsWindow window;
        auto &[store, settings, engine, view] = window;
        QVERIFY(view);
        view->rootObject()->setProperty("currentTab", picker == u"interval"_s ? 0 : 1);
        QQuickItem *box = findItem(view->rootObject(), picker);
        QVERIFY(box);
        // displayText is what the closed box shows, so this checks the selected entry and not just
        // that the list has one.
        QCOMPARE(box->property("displayText").toString(), shown);
        // An odd value alone does not disable the picker: "irgendwo" or -3 can still be replaced
        // by hand, a locked one cannot.
        QCOMPARE(box->isEnabled(), !locked);
    }

    // Escape and Ctrl+W close the window; Ctrl+Tab and Ctrl+Shift+Tab go through the tabs, and
    // a tab that has the keyboard shows a ring.
    void keysOfTheWindow() {
        SettingsWindow window;
        auto &[store, settings, engine, view] = window;
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        for (auto close :
             {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
            // Shown again on each pass, because the shortcut before has hidden the window. It has
            // to be active before a key is sent, or the key would not reach its shortcuts.
            view->show();
            view->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(view.get()));
            QTest::keyClick(view.get(), close.key(), close.keyboardModifiers());
            QTRY_VERIFY(!view->isVisible());
        }
        view->show();
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QCOMPARE(root->property("currentTab").toInt(), 0);
        QTest::keyClick(view.get(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(root->property("currentTab").toInt(), 1);
        // Two more steps from tab 1: on to 2, then round to 0. So there are three tabs, and going
        // forward wraps.
        QTest::keyClick(view.get(), Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(root->property("currentTab").toInt(), 0);
        // Qt reports Tab with Shift as Key_Backtab, so that is the key to send. From tab 0 it
        // wraps backwards to 2.
        QTest::keyClick(view.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(root->property("currentTab").toInt(), 2);

        // Tab reaches the tabs, each with a visible ring.
        bool ringSeen = false;
        // At most 30 presses, so a ring that does not show fails the test instead of hanging it.
        for (int i = 0; i < 30 && !ringSeen; ++i) {
            QTest::keyClick(view.get(), Qt::Key_Tab);
            // The whole tree is walked here instead of asking findItem(): more than one item may
            // bear this name, and findItem() would return just the first, visible or not.
            QList<QQuickItem *> pending{root};
            while (!pending.isEmpty()) {
                QQuickItem *item = pending.takeLast();
                pending.append(item->childItems());
                ringSeen = ringSeen || (item->objectName() == u"tabFocusRing"_s && item->isVisible());
            }
        }
        QVERIFY(ringSeen);
    }

    // The window never grows beyond the height it is given (the screen's work area, or less on a
    // small screen at a large scale): then the tab scrolls with a visible bar, and the keyboard
    // brings each control into view, down to the last one and back. When all fits, it looks
    // as it always did: the tallest tab's height and no bar.
    void windowKeepsWithinTheScreen_data() {
        // 0 leaves the window without a limit, -1 stands for the work area of whatever screen the
        // test runs on, and a positive number is the limit itself.
        QTest::addColumn<int>("limit");
        QTest::newRow("no limit") << 0;
        QTest::newRow("work area of the screen") << -1;
        QTest::newRow("low screen") << 330;
        QTest::newRow("very low screen") << 200;
    }
    void windowKeepsWithinTheScreen() {
        QFETCH(int, limit);
        // A source other than the default: "Standard" is then the tab's last control.
        writeFile(testEnvironment().home() + u"/.config/quenlor-toolbox/settings.ini"_s,
                  "sourceURL=/srv/mirror\n");
        SettingsWindow window;
        auto &[store, settings, engine, view] = window;
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        // Read before a limit is set: the height the window takes when nothing holds it back.
        const int natural = root->property("naturalHeight").toInt();
        // limit is replaced by the real height of the work area, so the checks below treat this
        // row like one with a fixed number.
        if (limit < 0) {
            QmlViews::keepWithinWorkArea(view.get());
            limit = view->screen()->availableGeometry().height();
        } else if (limit > 0) {
            root->setProperty("maximumHeight", limit);
        }
        // A QML function with untyped parameters takes them as QVariant; with a plain int in Q_ARG
        // no matching method would be found.
        QMetaObject::invokeMethod(root, "showTab", Q_ARG(QVariant, 1));
        view->show();
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));

        QQuickItem *page = findItem(root, u"installationPage"_s);
        QVERIFY(page);
        QQuickItem *bar = nullptr;
        // The class of the scroll bar is private to Qt, so it is recognised by its class name.
        // Only direct children of the page are looked at, not bars deeper inside a control.
        for (QQuickItem *child : page->childItems())
            if (child->inherits("QQuickScrollBar"))
                bar = child;
        QVERIFY(bar);
        // A window exactly as tall as its limit still fits: with a limit of 330, a natural height
        // of 330 means no bar and 331 means one.
        if (limit == 0 || natural <= limit) {
            QCOMPARE(view->height(), natural);
            QVERIFY(!bar->isVisible());
        } else {
            QVERIFY2(view->height() <= limit, qPrintable(QString::number(view->height())));
            QVERIFY(bar->isVisible());
        }

        // Both rectangles are mapped to the scene so that they can be compared. Lying within the
        // page is not enough, since the page could itself reach below the window's edge; hence the
        // second test against the view's height.
        auto inView = [&](const QString &name) {
            QQuickItem *control = findItem(root, name);
            QRectF shown = page->mapRectToScene(page->boundingRect());
            QRectF place = control->mapRectToScene(control->boundingRect());
            return shown.contains(place) && place.bottom() <= view->height();
        };
        // Presses the key until the named control has the focus, at most 30 times, and returns
        // whether it got there. If the control has the focus already, no key is sent.
        auto tabTo = [&](const QString &name, Qt::Key key) {
            for (int i = 0; i < 30 && view->activeFocusItem() != findItem(root, name); ++i)
                QTest::keyClick(view.get(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            return view->activeFocusItem() == findItem(root, name);
        };
        QVERIFY(tabTo(u"defaultButton"_s, Qt::Key_Tab));
        QVERIFY(inView(u"defaultButton"_s));
        // The way back starts where the first walk ended, at the last control, so the order of the
        // two walks matters.
        QVERIFY(tabTo(u"location"_s, Qt::Key_Backtab));
        QVERIFY(inView(u"location"_s));
    }

    // Turning "Vorherige Version behalten" off while copies are kept asks first; "Abbrechen"
    // keeps them and the switch on.
    void turningKeepingOffAsksFirst() {
        // SettingsWindow leaves no gap between start() and loading the QML. Here the kept copy is
        // planted in that gap, so the controller and the view find it from the beginning.
        ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
        store.start();
        StoreProbe::setPreviousVersions(
            store, {{u"viewer"_s, InstalledApp{.url = QUrl::fromLocalFile(u"/x/Viewer.app"_s)}}});
        SettingsController settings(&store, nullptr, {});
        QQmlEngine engine;
        QmlViews::prepareEngine(engine, {.settings = &settings});
        std::unique_ptr<QQuickView> view(QmlViews::makeView(engine, u"Settings.qml"_s));
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        root->setProperty("currentTab", 1);
        view->show();
        // The clicks need a window that is on the screen, but no keyboard focus, so waiting for
        // exposure is enough.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Clicks the middle of the item, in scene coordinates. A failing QVERIFY2 in here leaves
        // only the lambda: the failure is recorded, but the test goes on to its next line.
        auto click = [&](const QString &name) {
            QQuickItem *item = findItem(root, name);
            QVERIFY2(item && item->isVisible(), qPrintable(name));
            QTest::mouseClick(view.get(), Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        };
        click(u"keepPrevious"_s);
        // The click alone changes nothing: while the question is open, the stored setting and the
        // switch both still stand on.
        QTRY_VERIFY(findItem(root, u"discardBox"_s)->isVisible());
        QVERIFY(store.settings().keepPreviousVersion());
        QVERIFY(findItem(root, u"keepPrevious"_s)->property("checked").toBool());
        click(u"discardCancel"_s);
        QTRY_VERIFY(!findItem(root, u"discardBox"_s)->isVisible());
        QVERIFY(store.settings().keepPreviousVersion());
        QCOMPARE(store.previousVersions().size(), 1);

        click(u"keepPrevious"_s);
        QTRY_VERIFY(findItem(root, u"discardBox"_s)->isVisible());
        click(u"discardConfirm"_s);
        // Only the confirming click stores the change, and the switch then follows the setting.
        QTRY_VERIFY(!store.settings().keepPreviousVersion());
        QVERIFY(!findItem(root, u"keepPrevious"_s)->property("checked").toBool());
    }

    // "Nur Änderungen laden" shows the space the kept archives take; off, they go.
    void deltaSwitchShowsAndDropsKeptArchives() {
        // 3,000,000 bytes are enough for the text to give the space in MB, which the check below
        // looks for.
        writeFile(testEnvironment().temp() + u"/viewer.zip"_s, QByteArray(3000000, 'a'));
        QVERIFY(
            KeptArchives::keep(u"viewer"_s, testEnvironment().temp() + u"/viewer.zip"_s, QString(64, u'a')));
        SettingsWindow window;
        auto &[store, settings, engine, view] = window;
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        root->setProperty("currentTab", 1);
        // Setting currentTab moves the view; tabShown() has the controller read its values again.
        settings.tabShown(SettingsController::installation);
        QQuickItem *control = findItem(root, u"deltaUpdates"_s);
        QVERIFY(control && control->property("checked").toBool());
        QTRY_VERIFY2(findItem(root, u"deltaSpace"_s)->property("text").toString().contains(u" MB."_s),
                     qPrintable(findItem(root, u"deltaSpace"_s)->property("text").toString()));
        // Switched through the controller and not by a click, so the control also has to follow a
        // change it did not make itself.
        settings.setDeltaUpdates(false);
        QTRY_VERIFY(!control->property("checked").toBool());
        QVERIFY(!store.settings().deltaUpdates());
        QVERIFY(!KeptArchives::find(u"viewer"_s));
        QCOMPARE(findItem(root, u"deltaSpace"_s)->property("text").toString(),
                 u"Jedes Update lädt das ganze Archiv."_s);
        store.settings().remove(SettingKeys::deltaUpdates);
    }
};

TOOLBOX_GUI_TEST_MAIN(SettingsWindowTest)
#include "tst_settingswindow.moc"
