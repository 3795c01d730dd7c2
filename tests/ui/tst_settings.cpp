/*
 * Tests the controller behind the settings window without drawing anything: it is called as the
 * window would call it, then the store, the settings file and the desktop's login entry are read
 * back. Each test begins from a reset environment with a local server, a started store and a
 * controller on that store. Values are often changed past the controller, through the store or the
 * updater, and the draft then follows after tabShown() or windowShown(). The tests about
 * self-updating build a controller of their own, since the shared one gets no updater.
 */
#include "install/KeptArchives.h"
#include "platform/LoginItem.h"
#include "store/ToolboxStore.h"
#include "support/BundleFactory.h"
#include "support/FixtureServer.h"
#include "support/StoreProbe.h"
#include "support/TestEnvironment.h"
#include "ui/SettingsController.h"

#include <QMetaProperty>
#include <QProcess>
#include <QSignalSpy>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Qt Test runs init() and cleanup() around each test slot, and around each data row where a slot
// has a _data() partner, so each row starts from the reset environment too.
class SettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FixtureServer> server;
    // Declared before the controller, which gets a plain pointer to it: members are destroyed in
    // reverse order, so the controller goes first.
    std::unique_ptr<ToolboxStore> store;
    std::unique_ptr<SettingsController> settings;

    // Also called in the middle of a test, to put a new store and controller on the environment as
    // it stands, as after a restart of the program.
    void start() {
        // applyTrimsBlanksAndRefreshesAtOnce() counts exactly one request for the release list, so
        // starting the store must not load the list by itself.
        store = std::make_unique<ToolboxStore>(ToolboxStore::Options{.startBackgroundTasks = false});
        store->start();
        // The path contains a blank, which the login item test needs to see quoted in the Exec
        // line.
        settings = std::make_unique<SettingsController>(
            store.get(), nullptr,
            SettingsController::Options{.executable =
                                            u"/opt/Quenlor Toolbox.app/Contents/MacOS/quenlor-toolbox"_s});
    }

private Q_SLOTS:
    // The environment is reset before anything is built on it, and the route is there before the
    // store starts. A new server for each test keeps the hit counts apart.
    void init() {
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        server->route(u"/data/releases.json"_s, R"({"apps":{}})");
        start();
    }
    // The controller goes before the store it points to. The server stays until the next init()
    // replaces it, so it outlives the store that talks to it.
    void cleanup() {
        settings.reset();
        store.reset();
    }

    void theDraftIsRefilledAndApplyWaitsForAChange() {
        // Written past the controller, so the draft stays empty until the tab is shown.
        store->settings().setValue(u"sourceURL"_s, u"https://mirror.example.org/"_s);
        QCOMPARE(settings->draft(), QString());
        settings->tabShown(SettingsController::installation);
        QCOMPARE(settings->draft(), u"https://mirror.example.org/"_s);
        // Draft and stored source are equal here, so there is nothing to apply; the added "x"
        // makes them differ.
        QVERIFY(!settings->canApply());
        settings->setDraft(u"https://mirror.example.org/x"_s);
        QVERIFY(settings->canApply());
        // Typing alone changes nothing stored.
        QCOMPARE(store->settings().sourceURL(), u"https://mirror.example.org/"_s);
        // Showing the tab again throws away what was typed without apply().
        settings->setDraft(u"something else"_s);
        settings->tabShown(SettingsController::installation);
        QCOMPARE(settings->draft(), u"https://mirror.example.org/"_s);
    }

    // The settings window lives as long as the tray: space kept after it was first shown (an
    // update while it was closed, or open) shows when it comes up again, and at once.
    void keptSpaceFollowsARunningTray() {
        settings->tabShown(SettingsController::installation);
        QVERIFY(!settings->deltaUpdatesText().contains(u"belegen"_s));
        const QString archive = testEnvironment().temp() + u"/viewer.zip"_s;
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000000, 'a'));
        // Closing writes out what QFile still buffers; keep() gets the file by its path and could
        // otherwise find it too short.
        file.close();
        QVERIFY(KeptArchives::keep(u"viewer"_s, archive, QString(64, u'a')));
        settings->windowShown();
        QVERIFY2(settings->deltaUpdatesText().contains(u"Aufbewahrte Archive belegen"_s),
                 qPrintable(settings->deltaUpdatesText()));
        // removeAll() is given neither store nor controller, so the test sends the signal itself.
        // The text has to follow from that signal alone, without another windowShown().
        KeptArchives::removeAll();
        Q_EMIT store->previousVersionsChanged();
        QVERIFY(!settings->deltaUpdatesText().contains(u"belegen"_s));
    }

    void applyTrimsBlanksAndRefreshesAtOnce() {
        QString source = server->url(u"/"_s).toString();
        // Blanks and tabs at both ends are cut, so the bare address is what gets stored.
        settings->setDraft(u" \t"_s + source + u"  "_s);
        settings->apply();
        QCOMPARE(store->settings().sourceURL(), source);
        // The refresh has begun by the time apply() returns. The request needs the event loop,
        // which QTRY_COMPARE runs while it waits.
        QVERIFY(store->isRefreshing());
        QTRY_COMPARE(server->hits(u"/data/releases.json"_s), 1);
        QVERIFY(!settings->canApply());

        // Line breaks are not blanks: such a source is refused as `config` refuses it, and the
        // draft stays for correcting.
        settings->setDraft(source + u"\n"_s);
        settings->apply();
        // The refused text is not trimmed into something valid: the store keeps the earlier
        // source, and the draft still ends in its line break.
        QCOMPARE(store->settings().sourceURL(), source);
        QCOMPARE(settings->draft(), source + u"\n"_s);
        QCOMPARE(
            settings->changeError(),
            u"„sourceURL“ erwartet eine http-, https- oder file-Adresse oder einen absoluten Ordnerpfad."_s);
    }

    void restoringTheDefault() {
        // The answer depends on the stored source, not on the draft, which is empty up to the
        // restore: false at the default, true as soon as the store holds another address, with no
        // tab shown in between.
        QVERIFY(!settings->canRestoreDefault());
        store->settings().setValue(u"sourceURL"_s, server->url(u"/"_s).toString());
        QVERIFY(settings->canRestoreDefault());
        settings->restoreDefault();
        QCOMPARE(store->settings().sourceURL(), BuildConfig::defaultSource());
        QVERIFY(!settings->canRestoreDefault());
        QVERIFY(store->isRefreshing());
    }

    void aChosenFolderIsStoredAsAPlainPath() {
        QString folder = testEnvironment().home() + u"/Sites/Download"_s;
        // A file URL is turned into a local path and stored at once, without apply().
        settings->folderChosen(QUrl::fromLocalFile(folder));
        QCOMPARE(store->settings().sourceURL(), folder);
        QCOMPARE(settings->draft(), folder);
        // A URL that is no local file is ignored, so the folder chosen before stays.
        settings->folderChosen(QUrl(u"https://example.org/"_s));
        QCOMPARE(store->settings().sourceURL(), folder);
    }

    void switchingTheLocationRescans() {
        Release release{.name = u"Viewer"_s, .version = u"2.0"_s, .file = u"Viewer.zip"_s, .sha256 = u"0"_s};
        // The served list has no apps, so the tool is put into the store directly.
        StoreProbe::setTools(*store, {{u"viewer"_s, release, std::nullopt, std::nullopt}});
        store->rescan();
        // The bundle appears after the first rescan, and the spy is attached after it too. The one
        // signal counted and the app found are therefore both due to the switch to the user's
        // folder.
        makeBundle(testEnvironment().userApplications(), u"Viewer"_s);
        QSignalSpy rescanned(store.get(), &ToolboxStore::installedChanged);
        settings->setLocation(u"system"_s); // unchanged: nothing happens
        QCOMPARE(rescanned.count(), 0);
        settings->setLocation(u"user"_s);
        QCOMPARE(store->settings().installLocation(), u"user"_s);
        QCOMPARE(rescanned.count(), 1);
        QVERIFY(store->installed().contains(u"viewer"_s));
    }

    void theLoginItem() {
        QVERIFY(!settings->launchAtLogin());
        settings->setLaunchAtLogin(true);
        QVERIFY(settings->launchAtLogin());
        QVERIFY(LoginItem::isEnabled());
        QFile entry(LoginItem::entryPath());
        QCOMPARE(entry.fileName(),
                 testEnvironment().home() + u"/.config/autostart/de.quenlor.toolbox.desktop"_s);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // The line breaks at both ends of the searched text make sure that the whole line matches
        // and nothing follows the closing quote.
        QVERIFY(
            entry.readAll().contains("\nExec=\"/opt/Quenlor Toolbox.app/Contents/MacOS/quenlor-toolbox\"\n"));
        entry.close();

        // A new window reports what the desktop has.
        start();
        QVERIFY(settings->launchAtLogin());
        settings->setLaunchAtLogin(false);
        QVERIFY(!settings->launchAtLogin());
        // Switching off deletes the entry instead of marking it.
        QVERIFY(!QFile::exists(LoginItem::entryPath()));
        QCOMPARE(settings->loginError(), QString());

        // A hidden entry counts as off.
        writeFile(LoginItem::entryPath(), "[Desktop Entry]\nHidden=true\n");
        // In a desktop entry, Hidden=true means the same as having no file. That the file exists
        // is therefore not enough for "on": its content counts.
        QVERIFY(!LoginItem::isEnabled());
    }

    void aRefusedLoginItemShowsWhyAndSnapsBack() {
        // A file where the autostart folder should be: the entry cannot be written.
        QString folder = QFileInfo(LoginItem::entryPath()).absolutePath();
        writeFile(folder, "kein Ordner");
        settings->setLaunchAtLogin(true);
        // The switch reports what was achieved, not what was asked for, and the message names the
        // folder that stood in the way.
        QVERIFY(!settings->launchAtLogin());
        QVERIFY2(settings->loginError().contains(folder), qPrintable(settings->loginError()));
        QFile::remove(folder);
        // With the obstacle gone the same call works, and its success clears the earlier error.
        settings->setLaunchAtLogin(true);
        QVERIFY(settings->launchAtLogin());
        QCOMPARE(settings->loginError(), QString());
    }

    void execLinesAreQuoted_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << u"/usr/bin/quenlor-toolbox"_s << u"\"/usr/bin/quenlor-toolbox\""_s;
        QTest::newRow("blank") << u"/opt/A B/x"_s << u"\"/opt/A B/x\""_s;
        // Quoted for the Exec rule, then escaped as a string value: "\\$" in the file is a "$".
        QTest::newRow("specials") << u"/opt/$x`y\"\\%"_s << u"\"/opt/\\\\$x\\\\`y\\\\\"\\\\\\\\%%\""_s;
    }
    void execLinesAreQuoted() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(LoginItem::quotedExec(path), exec);
    }

    void theVersionLine() {
        QCOMPARE(SettingsController::versionLine(u"1.4"_s, u"27"_s), u"Version 1.4 (27)"_s);
        // Both parts are optional; a missing one is shown as a dash, so the line keeps its form.
        QCOMPARE(SettingsController::versionLine(std::nullopt, std::nullopt), u"Version – (–)"_s);
    }

    void theAboutTabFollowsTheUpdaterSwitch() {
        // Declared before the controller that gets its address, so it is destroyed after it.
        AppUpdater updater(AppUpdater::Options{.framework = {.feedURL = server->url(u"/feed.xml"_s)},
                                               .executablePath = u"/usr/bin/quenlor-toolbox"_s});
        SelfUpdater *framework = updater.controller()->updater();
        framework->setAutomaticallyChecksForUpdates(false);
        SettingsController about(store.get(), &updater, {});
        QVERIFY(!about.canCheckForUpdates()); // not run from a bundle: no check can start
        about.tabShown(SettingsController::about);
        QVERIFY(!about.autoUpdate());
        // The setter has to reach the updater itself, not just the value the controller shows.
        about.setAutoUpdate(true);
        QVERIFY(framework->automaticallyChecksForUpdates());
        framework->setAutomaticallyChecksForUpdates(false);
        about.tabShown(SettingsController::about);
        QVERIFY(!about.autoUpdate());
    }

    // Each time the window comes up, every value is read again: what changed meanwhile shows,
    // what was typed and not applied is gone.
    void theWindowIsRefilledWhenShown() {
        // The path lies inside an .app folder. With one in /usr/bin the switch would show off
        // whatever the updater holds, and the checks below could not see it change.
        AppUpdater updater(
            AppUpdater::Options{.framework = {.feedURL = server->url(u"/feed.xml"_s)},
                                .executablePath = u"/opt/Quenlor Toolbox.app/Contents/MacOS/q"_s});
        SelfUpdater *framework = updater.controller()->updater();
        framework->setAutomaticallyChecksForUpdates(true);
        SettingsController window(store.get(), &updater, {});
        window.windowShown();
        QVERIFY(window.updatesItself());
        QVERIFY(window.autoUpdate());
        QVERIFY(!window.launchAtLogin());
        QCOMPARE(window.draft(), BuildConfig::defaultSource());
        window.setDraft(u"nicht übernommen"_s);

        // Meanwhile, from elsewhere (the command line, another window, the desktop).
        store->settings().setValue(u"sourceURL"_s, u"https://mirror.example.org/"_s);
        framework->setAutomaticallyChecksForUpdates(false);
        // enable() returns something that tests as false on success, so the negation is no refusal
        // here: the entry exists afterwards.
        QVERIFY(!LoginItem::enable(u"/usr/bin/quenlor-toolbox"_s));

        // The spies start after setDraft() and after the changes from elsewhere, so they count
        // just what the second windowShown() sends: one signal for each changed value.
        QSignalSpy draft(&window, &SettingsController::draftChanged);
        QSignalSpy autoUpdate(&window, &SettingsController::autoUpdateChanged);
        QSignalSpy launchAtLogin(&window, &SettingsController::launchAtLoginChanged);
        window.windowShown();
        QCOMPARE(draft.count(), 1);
        QCOMPARE(autoUpdate.count(), 1);
        QCOMPARE(launchAtLogin.count(), 1);
        QCOMPARE(window.draft(), u"https://mirror.example.org/"_s);
        QVERIFY(!window.autoUpdate());
        QVERIFY(window.launchAtLogin());
    }

    // Run outside an app bundle, the toolbox cannot update itself: the switch shows off and
    // the window says where updates come from.
    void withoutABundleTheSwitchIsOffAndExplained() {
        AppUpdater updater(AppUpdater::Options{.framework = {.feedURL = server->url(u"/feed.xml"_s)},
                                               .executablePath = u"/usr/bin/quenlor-toolbox"_s});
        // The updater itself is set to check, and still the switch has to show off: autoUpdate()
        // also takes the missing bundle into account.
        updater.controller()->updater()->setAutomaticallyChecksForUpdates(true);
        SettingsController window(store.get(), &updater, {});
        window.windowShown();
        QVERIFY(!window.updatesItself());
        QVERIFY(!window.autoUpdate());
        QCOMPARE(window.selfUpdateNote(), u"Updates kommen über die Paketverwaltung."_s);
    }

    // A change notifies exactly the properties whose value it changes.
    void eachPropertyHasItsOwnSignal() {
        // The properties are found through the meta-object, so one added later gets its spy
        // without a change here. propertyOffset() skips the inherited ones, such as objectName.
        const QMetaObject *meta = settings->metaObject();
        std::map<QByteArray, std::unique_ptr<QSignalSpy>> spies;
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            if (meta->property(i).hasNotifySignal())
                spies[meta->property(i).name()] =
                    std::make_unique<QSignalSpy>(settings.get(), meta->property(i).notifySignal());
        // Names the properties notified since the last call and empties the spies, so each step
        // below sees only its own signals. If two properties shared one signal, both names would
        // come up.
        auto notified = [&] {
            QList<QByteArray> names;
            for (const auto &[name, spy] : spies) {
                if (!spy->isEmpty())
                    names.append(name);
                spy->clear();
            }
            std::sort(names.begin(), names.end());
            return names;
        };
        // 12 hours is not among the fixed choices: the picker gains an entry for it.
        settings->setAutoCheckHours(12);
        QCOMPARE(notified(),
                 (QList<QByteArray>{"autoCheckHours", "intervalChoices", "intervalIndex", "values"}));
        settings->setAutoCheckHours(12);
        QCOMPARE(notified(), QList<QByteArray>());
        // The stored source typed again: nothing to apply.
        QVERIFY(settings->canApply());
        settings->setDraft(settings->source());
        QCOMPARE(notified(), (QList<QByteArray>{"canApply", "draft"}));
        settings->setLocation(u"user"_s);
        QCOMPARE(notified(), (QList<QByteArray>{"location", "locationIndex", "values"}));
        // The index has to point at the entry whose value is the stored one, not just at some
        // valid position.
        QCOMPARE(settings->locationChoices().at(settings->locationIndex()).toMap().value(u"value"_s),
                 u"user"_s);
    }

    void generalSettingsAreStored() {
        settings->setCheckOnLaunch(false);
        settings->setAutoCheckHours(24);
        // Read back through new Settings objects, so the check does not rest on what the
        // controller or the store remembers.
        QCOMPARE(Settings().checkOnLaunch(), false);
        QCOMPARE(Settings().autoCheckHours(), 24);
    }

    // A change the settings file cannot take is not made, and the window says where and why;
    // the next change that is made clears the message.
    void aSettingThatCannotBeWrittenIsReported() {
        QString folder = QFileInfo(Settings::filePath()).absolutePath();
        // The folder may not exist yet, and permissions can only be set on one that does.
        QVERIFY(QDir().mkpath(folder));
        // Locks or unlocks the folder and returns whether that worked. A folder without write
        // permission takes no new files, whatever the permissions of those in it. If chattr cannot
        // be started, execute() gives a negative number, which counts as failed and leads to the
        // skip.
        auto readOnly = [&](bool on) {
            if (geteuid() == 0) // root writes anywhere, but not into an immutable folder
                return QProcess::execute(u"chattr"_s, {on ? u"+i"_s : u"-i"_s, folder}) == 0;
            return QFile::setPermissions(folder, on ? QFile::ReadOwner | QFile::ExeOwner
                                                    : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        if (!readOnly(true))
            QSKIP("cannot make a folder read-only here");
        settings->setCheckOnLaunch(false);
        // The result is kept and verified only after unlocking: a failing QVERIFY returns at once
        // and would leave the folder locked for the tests that follow.
        bool refusedSource = !settings->change(u"sourceURL"_s, u"/srv/spiegel"_s);
        readOnly(false);
        QVERIFY(refusedSource);
        // The refused value shows nowhere: the getter and values() both still give true.
        QVERIFY(settings->checkOnLaunch());
        QCOMPARE(settings->values().value(u"checkOnLaunch"_s), QVariant(true));
        QVERIFY2(settings->changeError().startsWith(u"Die Einstellung wurde nicht in „"_s +
                                                    Settings::filePath() +
                                                    u"“ gespeichert: Keine Berechtigung für „"_s),
                 qPrintable(settings->changeError()));

        settings->setCheckOnLaunch(false);
        QCOMPARE(settings->changeError(), QString());
        QCOMPARE(Settings().checkOnLaunch(), false);
    }
};

// The class with Q_OBJECT stands in a .cpp file, so its meta-object code has to be included here,
// after the class.
TOOLBOX_TEST_MAIN(SettingsTest)
#include "tst_settings.moc"
