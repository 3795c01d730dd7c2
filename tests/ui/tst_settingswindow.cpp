#include "store/ToolboxStore.h"
#include "support/TestEnvironment.h"
#include "ui/QmlViews.h"
#include "ui/SettingsController.h"

#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace {
QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}
} // namespace

// The settings window drawn offscreen: what an administrator fixed is disabled and noted.
class SettingsWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        writeFile(testEnvironment().systemConfig() + u"/quenlor-toolbox/settings.ini"_s,
                  "sourceURL=/srv/mirror\n[Locked]\n" + key.toUtf8() + "=true\n");
        ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
        SettingsController settings(&store, nullptr, {});
        QQmlEngine engine;
        QmlViews::prepareEngine(engine, {{u"settings"_s, QVariant::fromValue(&settings)}});
        std::unique_ptr<QQuickView> view(QmlViews::makeView(engine, u"Settings.qml"_s));
        QVERIFY(view);
        QQuickItem *root = view->rootObject();
        root->setProperty("currentTab", tab);
        for (const QString &name : controls) {
            QQuickItem *control = findItem(root, name);
            QVERIFY2(control, qPrintable(name));
            QVERIFY2(!control->isEnabled(), qPrintable(name));
        }
        QQuickItem *shown = findItem(root, note);
        QVERIFY(shown);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->property("text").toString(), u"Vom Administrator festgelegt."_s);
        // The others stay usable and unnoted.
        // A tab that is not shown is disabled as a whole: each control is looked at on its tab.
        root->setProperty("currentTab", 0);
        QVERIFY(findItem(root, u"checkOnLaunch"_s)->isEnabled());
        root->setProperty("currentTab", 1);
        QVERIFY(findItem(root, u"location"_s)->isEnabled());
        if (note != u"installLockedNote"_s && tab == 1)
            QVERIFY(!findItem(root, u"installLockedNote"_s)->isVisible());
    }
};

TOOLBOX_GUI_TEST_MAIN(SettingsWindowTest)
#include "tst_settingswindow.moc"
