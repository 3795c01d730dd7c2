#include "platform/AppLauncher.h"
#include "platform/DesktopEntries.h"
#include "platform/DesktopEntryText.h"
#include "store/ToolboxStore.h"
#include "support/BundleFactory.h"
#include "support/StoreSupport.h"
#include "support/TestEnvironment.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
CatalogTool entry(const QString &id, const QString &name) {
    Release release;
    release.name = name;
    release.version = u"1.0"_s;
    release.file = name + u".zip"_s;
    return {id, release, std::nullopt, std::nullopt};
}

// The toolbox's own identifier comes first in the names of its entries and icons.
QString stemOf(const QString &bundleId) {
    return u"de.quenlor.toolbox."_s + desktopFileId(bundleId);
}

QString entryPath(const QString &bundleId) {
    return testEnvironment().desktopEntries() + u'/' + stemOf(bundleId) + u".desktop"_s;
}

QString iconPath(int size, const QString &bundleId, const QString &stem = {}) {
    return testEnvironment().home() + u"/.local/share/icons/hicolor/"_s + QString::number(size) + u'x' +
           QString::number(size) + u"/apps/"_s + (stem.isEmpty() ? stemOf(bundleId) : stem) + u".png"_s;
}

// The [Desktop Entry] values of a file, with the string escapes undone.
QMap<QString, QString> valuesOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> values;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).replace(u"\\\\"_s, u"\\"_s));
    }
    return values;
}

// Empty when desktop-file-validate accepts the file, else its complaint.
QString validation(const QString &path) {
    QProcess validate;
    validate.start(QStandardPaths::findExecutable(u"desktop-file-validate"_s), {path});
    validate.waitForFinished();
    return QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError()) +
           (validate.exitCode() == 0 ? QString()
                                     : u"(exit status "_s + QString::number(validate.exitCode()) + u')');
}

void writeIcon(const QString &path, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(image.save(path, "png"));
}

// An app bundle that can be started from the menu, with extra Info.plist values.
QString launchable(const QString &folder, const QString &name, const QString &bundleId,
                   const QList<std::pair<QString, QString>> &extra = {}, const QString &version = u"1.0"_s) {
    QString bundle =
        makeBundle(folder, name, {.version = version, .bundleID = bundleId, .executable = u"run"_s});
    QList<std::pair<QString, QString>> values{{u"CFBundleShortVersionString"_s, version},
                                              {u"CFBundleVersion"_s, u"1"_s},
                                              {u"CFBundleIdentifier"_s, bundleId},
                                              {u"CFBundleExecutable"_s, u"run"_s}};
    for (const auto &[key, value] : extra) {
        values.removeIf([&](const auto &pair) { return pair.first == key; });
        values.append({key, value});
    }
    writeFile(bundle + u"/Contents/Info.plist"_s, propertyList(values));
    return bundle;
}
} // namespace

class DesktopEntriesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ToolboxStore> store;
    QString viewerId = uniqueBundleID(u"viewer"_s);
    QString painterId = uniqueBundleID(u"painter"_s);

private Q_SLOTS:
    void init() { testEnvironment().reset(); }
    void cleanup() { store.reset(); }

    void execArguments_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("inFile");
        QTest::newRow("plain") << u"/opt/A/run"_s << u"\"/opt/A/run\""_s;
        QTest::newRow("blank and umlaut") << u"/opt/Ä B/run"_s << u"\"/opt/Ä B/run\""_s;
        QTest::newRow("percent") << u"/opt/100%/run"_s << u"\"/opt/100%%/run\""_s;
        // Quoting escapes these four with a backslash; the string rule then doubles every backslash.
        QTest::newRow("dollar") << u"/opt/$HOME/run"_s << u"\"/opt/\\\\$HOME/run\""_s;
        QTest::newRow("backtick and quote") << u"/opt/`x\"/run"_s << u"\"/opt/\\\\`x\\\\\"/run\""_s;
        QTest::newRow("backslash") << u"/opt/a\\b/run"_s << u"\"/opt/a\\\\\\\\b/run\""_s;
    }
    void execArguments() {
        QFETCH(QString, path);
        QFETCH(QString, inFile);
        QCOMPARE(DesktopEntryText::execArgument(path), inFile);
    }

    // Entry names are desktop file IDs that are also D-Bus names: desktop tools read a hyphen
    // between dots as a malformed name, and no part of such a name starts with a digit.
    void entryNamesAreDBusNames_data() {
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain") << u"de.quenlor.Notizwerk"_s << u"de.quenlor.toolbox.de.quenlor.Notizwerk"_s;
        QTest::newRow("hyphens") << u"de.foto-laufer.app-1"_s << u"de.quenlor.toolbox.de.foto_laufer.app_1"_s;
        QTest::newRow("leading digits") << u"de.2go.3-d"_s << u"de.quenlor.toolbox.de._2go._3_d"_s;
    }
    void entryNamesAreDBusNames() {
        QFETCH(QString, bundleId);
        QFETCH(QString, stem);
        QString bundle = launchable(testEnvironment().systemApplications(), u"Viewer"_s, bundleId);
        auto launcher = AppLauncher::fromBundle(bundle);
        QVERIFY(launcher);
        QCOMPARE(launcher->fileStem(), stem);
        static const QRegularExpression dbusName(u"^[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+$"_s);
        QVERIFY(dbusName.match(stem).hasMatch());
        QVERIFY(!stem.contains(u'-'));
        DesktopEntries::sync({*launcher});
        QVERIFY(QFile::exists(testEnvironment().desktopEntries() + u'/' + stem + u".desktop"_s));
    }

    // A bundle identifier whose entry name would not fit a file name gets no entry.
    void overlongEntryNamesGetNoEntry() {
        QString apps = testEnvironment().systemApplications();
        // 200 characters, the most a bundle identifier has; the underscores make it longer.
        QString digits = u"de"_s + u".1"_s.repeated(99);
        QVERIFY(isPlainBundleId(digits));
        QVERIFY(!AppLauncher::fromBundle(launchable(apps, u"Viewer"_s, digits)));
        QVERIFY(AppLauncher::fromBundle(launchable(apps, u"Painter"_s, u"de."_s + QString(197, u'a'))));
    }

    // Entries that earlier versions wrote under "quenlor-<bundle id>.desktop" are renamed at the
    // next look-up, with their icons; entries of that name without our mark stay.
    void entriesOfTheOldNamesAreRenamed() {
        QString apps = testEnvironment().systemApplications();
        QString viewer = launchable(apps, u"Viewer"_s, viewerId);
        QString folder = testEnvironment().desktopEntries();
        const QString oldViewer = folder + u"/quenlor-"_s + viewerId + u".desktop"_s;
        const QString oldGone = folder + u"/quenlor-de.quenlor.gone.desktop"_s;
        const QString oldForeign = folder + u"/quenlor-de.quenlor.fremd.desktop"_s;
        const QByteArray text = "[Desktop Entry]\nType=Application\nName=Alt\nExec=alt\n";
        writeFile(oldViewer, text + "X-Quenlor-Bundle=" + viewer.toUtf8() + "\n");
        writeFile(oldGone, text + "X-Quenlor-Bundle=" + apps.toUtf8() + "/Gone.app\n");
        writeFile(oldForeign, text);
        writeIcon(iconPath(48, {}, u"quenlor-"_s + viewerId), QSize(48, 48));

        // While the catalogue is not known, nothing is renamed; a gone bundle's entry goes.
        store = storeWith({});
        QVERIFY(QFile::exists(oldViewer));
        QVERIFY(!QFile::exists(oldGone));

        store = storeWith({entry(u"viewer"_s, u"Viewer"_s)});
        QVERIFY(!QFile::exists(oldViewer));
        QVERIFY(!QFile::exists(iconPath(48, {}, u"quenlor-"_s + viewerId)));
        QCOMPARE(valuesOf(entryPath(viewerId)).value(u"X-Quenlor-Bundle"_s), viewer);
        QCOMPARE(valuesOf(oldForeign).value(u"Name"_s), u"Alt"_s);
    }

    // Bundles whose names and paths hold every character the rules treat specially still give
    // entries that start the right program and pass the validator.
    void awkwardNamesGiveValidEntries() {
        if (QStandardPaths::findExecutable(u"desktop-file-validate"_s).isEmpty())
            QSKIP("desktop-file-validate is not installed (scripts/install-deps installs it)");
        QString folder = testEnvironment().systemApplications() + u"/Ä $x `y\" 100% a\\b;c=d"_s;
        QString bundle = launchable(folder, u"Viewer"_s, viewerId,
                                    {{u"CFBundleName"_s, u"Viewer\\n; =%f $HOME"_s},
                                     {u"LSApplicationCategoryType"_s, u"public.app-category.photography"_s}});
        auto launcher = AppLauncher::fromBundle(bundle);
        QVERIFY(launcher);
        DesktopEntries::sync({*launcher});
        QString path = entryPath(viewerId);
        QCOMPARE(validation(path), QString());
        auto values = valuesOf(path);
        QCOMPARE(values.value(u"Name"_s), u"Viewer\\n; =%f $HOME"_s);
        QCOMPARE(values.value(u"X-Quenlor-Bundle"_s), bundle);
        QCOMPARE(values.value(u"TryExec"_s), bundle + u"/Contents/MacOS/run"_s);
        QCOMPARE(values.value(u"Categories"_s), u"Graphics;Photography;"_s);
        QCOMPARE(values.value(u"StartupWMClass"_s), u"run"_s);
        QCOMPARE(values.value(u"Icon"_s), u"application-x-executable"_s);
    }

    void entriesFollowTheInstalledApps() {
        QString apps = testEnvironment().systemApplications();
        QString viewer =
            launchable(apps, u"Viewer"_s, viewerId,
                       {{u"CFBundleDisplayName"_s, u"Viewer Pro"_s}, {u"CFBundleIconFile"_s, u"Viewer"_s}});
        writeIcon(viewer + u"/Contents/Resources/Viewer.png"_s, QSize(100, 80));
        QString painter =
            launchable(apps, u"Painter"_s, painterId, {{u"CFBundleIconFile"_s, u"paint.svg"_s}});
        writeFile(painter + u"/Contents/Resources/paint.svg"_s,
                  "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                  "<rect width='10' height='10' fill='red'/></svg>");
        store = storeWith({entry(u"viewer"_s, u"Viewer"_s), entry(u"painter"_s, u"Painter"_s)});

        auto values = valuesOf(entryPath(viewerId));
        QCOMPARE(values.value(u"Type"_s), u"Application"_s);
        QCOMPARE(values.value(u"Name"_s), u"Viewer Pro"_s);
        QCOMPARE(values.value(u"Exec"_s), u"\"" + viewer + u"/Contents/MacOS/run\""_s);
        QCOMPARE(values.value(u"Icon"_s), stemOf(viewerId));
        QCOMPARE(values.value(u"X-Quenlor-Version"_s), u"1.0 (1)"_s);
        // A picture of a size the theme lacks goes into the nearest smaller size, made square.
        QCOMPARE(QImage(iconPath(96, viewerId)).size(), QSize(96, 96));
        QVERIFY(!QFile::exists(iconPath(128, viewerId)));
        // A vector icon is drawn at the usual sizes.
        QCOMPARE(QImage(iconPath(48, painterId)).size(), QSize(48, 48));
        QCOMPARE(QImage(iconPath(256, painterId)).pixelColor(128, 128), QColor(Qt::red));

        // An update changes the entry.
        launchable(apps, u"Viewer"_s, viewerId,
                   {{u"CFBundleDisplayName"_s, u"Viewer Pro"_s}, {u"CFBundleIconFile"_s, u"Viewer"_s}},
                   u"2.0"_s);
        store->rescan();
        QCOMPARE(valuesOf(entryPath(viewerId)).value(u"X-Quenlor-Version"_s), u"2.0 (1)"_s);

        // A bundle removed by hand takes its entry and icons along; the other stays.
        QVERIFY(QDir(viewer).removeRecursively());
        store->rescan();
        QVERIFY(!QFile::exists(entryPath(viewerId)));
        QVERIFY(!QFile::exists(iconPath(96, viewerId)));
        QVERIFY(QFile::exists(entryPath(painterId)));
        QVERIFY(QFile::exists(iconPath(48, painterId)));
    }

    void entriesOfOtherProgramsStayUntouched() {
        QString apps = testEnvironment().systemApplications();
        launchable(apps, u"Viewer"_s, viewerId);
        launchable(apps, u"Painter"_s, painterId);
        QString folder = testEnvironment().desktopEntries();
        const QByteArray foreign = "[Desktop Entry]\nType=Application\nName=Fremd\nExec=fremd\n";
        // Our own launcher, another program with our prefix, a foreign file and a link that
        // stands where the painter's entry would go.
        writeFile(folder + u"/quenlor-toolbox.desktop"_s, foreign);
        writeFile(folder + u"/de.quenlor.toolbox.de.other.app.desktop"_s, foreign);
        writeFile(folder + u"/other.desktop"_s, foreign + "X-Quenlor-Bundle=/nowhere\n");
        writeFile(testEnvironment().root() + u"/elsewhere.desktop"_s, foreign);
        QVERIFY(QFile::link(testEnvironment().root() + u"/elsewhere.desktop"_s, entryPath(painterId)));

        store = storeWith({entry(u"viewer"_s, u"Viewer"_s), entry(u"painter"_s, u"Painter"_s)});
        QVERIFY(QFile::exists(entryPath(viewerId)));
        store->settings().setValue(u"desktopEntries"_s, false);
        store->rescan();
        QVERIFY(!QFile::exists(entryPath(viewerId)));
        for (const QString &name :
             {u"quenlor-toolbox.desktop"_s, u"de.quenlor.toolbox.de.other.app.desktop"_s})
            QCOMPARE(valuesOf(folder + u'/' + name).value(u"Name"_s), u"Fremd"_s);
        QVERIFY(QFile::exists(folder + u"/other.desktop"_s));
        QVERIFY(QFileInfo(entryPath(painterId)).isSymLink());
        QCOMPARE(valuesOf(testEnvironment().root() + u"/elsewhere.desktop"_s).value(u"Name"_s), u"Fremd"_s);

        // Switched on again, the entries come back at the next look-up.
        store->settings().setValue(u"desktopEntries"_s, true);
        store->rescan();
        QVERIFY(QFile::exists(entryPath(viewerId)));
    }

    void bundlesThatCannotBeStartedSafelyGetNone_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("identifier with a slash") << u"CFBundleIdentifier"_s << u"de.quenlor/../../x"_s;
        QTest::newRow("identifier without a dot") << u"CFBundleIdentifier"_s << u"toolbox"_s;
        QTest::newRow("identifier with a line break")
            << u"CFBundleIdentifier"_s << u"de.quenlor.x\nExec=sh"_s;
        QTest::newRow("executable outside") << u"CFBundleExecutable"_s << u"../../../../bin/sh"_s;
        QTest::newRow("missing executable") << u"CFBundleExecutable"_s << u"nothing"_s;
        QTest::newRow("link out of the bundle") << u"CFBundleExecutable"_s << u"link"_s;
        QTest::newRow("executable with a line break") << u"CFBundleExecutable"_s << u"run\nExec=sh"_s;
    }
    void bundlesThatCannotBeStartedSafelyGetNone() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QString bundle =
            launchable(testEnvironment().systemApplications(), u"Viewer"_s, viewerId, {{key, value}});
        QVERIFY(QFile::link(u"/bin/sh"_s, bundle + u"/Contents/MacOS/link"_s));
        // A program whose name breaks the line exists, so that only the name can stop it.
        if (value.contains(u'\n')) {
            writeFile(bundle + u"/Contents/MacOS/"_s + value, "#!/bin/sh\n");
            QFile::setPermissions(bundle + u"/Contents/MacOS/"_s + value, QFile::ReadOwner | QFile::ExeOwner);
        }
        store = storeWith({entry(u"viewer"_s, u"Viewer"_s)});
        QVERIFY(store->installed().contains(u"viewer"_s));
        // Only our entries count: the desktop's database tool, started for an earlier case, may
        // still be writing its cache file into the folder.
        QCOMPARE(QDir(testEnvironment().desktopEntries()).entryList({u"*.desktop"_s}, QDir::Files),
                 QStringList());
    }

    // Before the first catalogue is known, entries of bundles that are still there stay.
    void anUnknownCatalogueKeepsEntriesOfPresentBundles() {
        launchable(testEnvironment().systemApplications(), u"Viewer"_s, viewerId);
        store = storeWith({entry(u"viewer"_s, u"Viewer"_s)});
        QVERIFY(QFile::exists(entryPath(viewerId)));
        store = storeWith({});
        QVERIFY(QFile::exists(entryPath(viewerId)));
        store = storeWith({entry(u"other"_s, u"Other"_s)});
        QVERIFY(!QFile::exists(entryPath(viewerId)));
    }
};

TOOLBOX_GUI_TEST_MAIN(DesktopEntriesTest)
#include "tst_desktopentries.moc"
