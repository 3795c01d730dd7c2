/*
 * Checks how settings from system-wide settings.ini files combine with the user's own file. Each
 * test writes system files into folders named by XDG_CONFIG_DIRS, then reads the result through
 * Settings or, in the last test, through SettingsController on top of a ToolboxStore. An unlocked
 * key takes the user's value first, then the system value, then the registered default; a locked
 * key skips the user's value. The environment variable and the folders are shared by the whole
 * process, so init() has to set them up again before each test.
 */
#include "store/Settings.h"
#include "store/ToolboxStore.h"
#include "support/TestEnvironment.h"
#include "ui/SettingsController.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {
void writeSystemFile(const QString &folder, const QByteArray &text) {
    writeFile(folder + u"/quenlor-toolbox/settings.ini"_s, text);
}
} // namespace

// An administrator's settings in $XDG_CONFIG_DIRS: defaults for every user, and locked keys.
class AdminSettingsTest : public QObject {
    Q_OBJECT

    QString second() const { return testEnvironment().root() + u"/etc/second"_s; }

private Q_SLOTS:
    void init() {
        testEnvironment().reset();
        QDir(second()).removeRecursively();
        // theFirstFolderWins() replaces this variable with a longer list, which would otherwise
        // carry over into the next test.
        qputenv("XDG_CONFIG_DIRS", testEnvironment().systemConfig().toUtf8());
    }

    void systemValuesAreDefaults() {
        writeSystemFile(testEnvironment().systemConfig(), "autoCheckHours=24\ncheckOnLaunch=nein\n");
        Settings settings;
        QCOMPARE(settings.autoCheckHours(), 24);
        // A value of the wrong type is passed over for the registered default.
        QCOMPARE(settings.checkOnLaunch(), true);
        QCOMPARE(settings.defaultValue(u"autoCheckHours"_s).toLongLong(), 24);
        // setFromText() hands back a refusal, so an empty result means that the text was accepted.
        QVERIFY(!settings.setFromText(u"autoCheckHours"_s, u"1"_s));
        QCOMPARE(settings.autoCheckHours(), 1);
        // Only the user's 1 goes away; the system file's 24 shows through again, not the
        // registered default.
        settings.remove(u"autoCheckHours"_s);
        QCOMPARE(settings.autoCheckHours(), 24);
        QCOMPARE(settings.lockedKeys(), QStringList());
    }

    void lockedKeysKeepTheAdministratorsValue() {
        Settings settings;
        // The user's values must be stored before the locks exist, because writes to a locked key
        // do not reach the user's file.
        settings.setValue(u"sourceURL"_s, u"/home/user/mirror"_s);
        settings.setValue(u"desktopEntries"_s, false);
        // The Settings object already exists here, so the checks below also show that a later
        // change to the system file is noticed. A key counts as locked only if its entry is true:
        // checkOnLaunch=false leaves that key free.
        writeSystemFile(
            testEnvironment().systemConfig(),
            "sourceURL=/srv/mirror\n[Locked]\nsourceURL=true\ndesktopEntries=true\ncheckOnLaunch=false\n");
        QCOMPARE(settings.lockedKeys(), (QStringList{u"sourceURL"_s, u"desktopEntries"_s}));
        // The user's stored values are not read while locked; a lock without a value fixes the default.
        QCOMPARE(settings.sourceURL(), u"/srv/mirror"_s);
        QCOMPARE(settings.desktopEntries(), true);
        auto refusal = settings.setFromText(u"sourceURL"_s, u"/tmp"_s);
        QVERIFY(refusal && refusal->kind == Settings::Refusal::Kind::locked);
        QCOMPARE(refusal->text,
                 u"„sourceURL“ ist vom Administrator festgelegt und kann nicht geändert werden."_s);
        QCOMPARE(settings.lockOrigin(u"sourceURL"_s),
                 testEnvironment().systemConfig() + u"/quenlor-toolbox/settings.ini"_s);
        // Nothing written while locked comes back when the lock is lifted: the user's file stays.
        settings.setValue(u"desktopEntries"_s, true);
        settings.setValue(u"sourceURL"_s, u"/tmp/anders"_s);
        // A separate QSettings reads the user's file directly, past the lock, and still finds the
        // false stored at the start.
        QCOMPARE(QSettings(Settings::filePath(), QSettings::IniFormat).value(u"desktopEntries"_s).toBool(),
                 false);
        settings.remove(u"sourceURL"_s);
        QCOMPARE(QSettings(Settings::filePath(), QSettings::IniFormat).value(u"sourceURL"_s).toString(),
                 u"/home/user/mirror"_s);
        QCOMPARE(settings.desktopEntries(), true);
        QVERIFY(!settings.setFromText(u"checkOnLaunch"_s, u"false"_s));
    }

    // Delta updates are on unless the user or the administrator turns them off; a lock holds them on.
    void deltaUpdatesSetting() {
        Settings settings;
        QVERIFY(settings.deltaUpdates());
        QVERIFY(!settings.setFromText(u"deltaUpdates"_s, u"false"_s));
        QVERIFY(!settings.deltaUpdates());
        writeSystemFile(testEnvironment().systemConfig(), "[Locked]\ndeltaUpdates=true\n");
        QVERIFY(settings.deltaUpdates());
        // The result is not negated here: a refusal is expected, since the key is locked.
        QVERIFY(settings.setFromText(u"deltaUpdates"_s, u"false"_s));
        writeSystemFile(testEnvironment().systemConfig(), "deltaUpdates=false\n");
        // The user's false from the first step is still stored. Unless it is removed, the last
        // check would pass without the system file having any effect.
        settings.remove(u"deltaUpdates"_s);
        QVERIFY(!settings.deltaUpdates());
    }

    void theFirstFolderWins() {
        writeSystemFile(testEnvironment().systemConfig(), "autoCheckHours=1\n");
        writeSystemFile(second(),
                        "autoCheckHours=24\ninstallLocation=user\n[Locked]\ninstallLocation=true\n");
        // The relative path in the middle must not stop the search: the second folder after it
        // still supplies installLocation and its lock, as the first folder names neither.
        qputenv("XDG_CONFIG_DIRS",
                (testEnvironment().systemConfig() + u":relative/folder:"_s + second()).toUtf8());
        Settings settings;
        QCOMPARE(settings.autoCheckHours(), 1);
        QCOMPARE(settings.installLocation(), u"user"_s);
        QVERIFY(settings.isLocked(u"installLocation"_s));
    }

    void theSettingsWindowKnowsTheLocks() {
        writeSystemFile(testEnvironment().systemConfig(),
                        "sourceURL=/srv/mirror\n[Locked]\nautoCheckHours=true\n");
        ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
        store.start();
        SettingsController window(&store, nullptr, {});
        QCOMPARE(window.lockedKeys(), QStringList{u"autoCheckHours"_s});
        QCOMPARE(window.lockedNote(), u"Vom Administrator festgelegt."_s);
        // The key is locked without a system value, so the setter changes nothing and the default
        // of 6 stays.
        window.setAutoCheckHours(1);
        QCOMPARE(window.autoCheckHours(), 6);
        // "Standard" goes back to the administrator's source.
        QVERIFY(!window.canRestoreDefault());
        store.settings().setValue(u"sourceURL"_s, u"/elsewhere"_s);
        QVERIFY(window.canRestoreDefault());
        window.restoreDefault();
        QCOMPARE(store.settings().sourceURL(), u"/srv/mirror"_s);
        QVERIFY(!window.canRestoreDefault());
    }
};

TOOLBOX_TEST_MAIN(AdminSettingsTest)
#include "tst_adminsettings.moc"
