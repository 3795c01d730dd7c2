/*
 * Builds app bundles and property lists in a temporary test environment and checks what the store,
 * InstalledScan and PropertyList make of them. Most cases put bundles into the system or user
 * folder, create a store with storeWith() and read its installed() map by catalogue id. The rest
 * call the scan or the list reader directly, feeding it byte arrays assembled by the helpers at
 * the top. Bundles and settings have to be in place before the store is created or rescanned,
 * because that is when the folders are read.
 */
#include "platform/PropertyList.h"
#include "store/InstalledScan.h"
#include "store/ToolboxStore.h"
#include "support/BundleFactory.h"
#include "support/StoreSupport.h"
#include "support/TestEnvironment.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {
// The id doubles as the name, but the file name is what leads to a bundle: both "Viewer-1.0.zip"
// and "Viewer-beta.zip" are expected to find Viewer.
CatalogTool entry(const QString &id, const QString &file) {
    Release release;
    release.name = id;
    release.version = u"1.0"_s;
    release.file = file;
    return {id, release, std::nullopt, std::nullopt};
}

// Writes a binary property list by hand so that tests can contain references no normal writer
// would produce. The order is magic, objects, offset table, trailer. For one array with one
// reference the object takes 5 bytes at offset 8, the table starts at 13 and the whole list is 49
// bytes long.
QByteArray binaryList(const QList<QByteArray> &objects, quint64 top = 0) {
    QByteArray data = "bplist00";
    QList<quint32> offsets;
    for (const auto &object : objects) {
        offsets.append(quint32(data.size()));
        data += object;
    }
    quint64 table = quint64(data.size());
    for (quint32 offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            data += char((offset >> shift) & 0xFF);
    QByteArray trailer(32, '\0');
    // Bytes 6 and 7 give the width of an offset and of a reference. Both must stay 4 to match the
    // four shifts per number above and in arrayOf().
    trailer[6] = 4;
    trailer[7] = 4;
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = char((quint64(objects.size()) >> (56 - 8 * i)) & 0xFF);
        trailer[16 + i] = char((top >> (56 - 8 * i)) & 0xFF);
        trailer[24 + i] = char((table >> (56 - 8 * i)) & 0xFF);
    }
    return data + trailer;
}

// An array holding references to the given objects (4-byte references).
QByteArray arrayOf(const QList<quint32> &refs) {
    // The low four bits of the marker hold the count, so this works for at most 14 references; 15
    // would mean that a separate count follows. Two references to object 1 give A2 00 00 00 01 00
    // 00 00 01.
    QByteArray object(1, char(0xA0 | refs.size()));
    for (quint32 ref : refs)
        for (int shift = 24; shift >= 0; shift -= 8)
            object += char((ref >> shift) & 0xFF);
    return object;
}
} // namespace

class InstalledTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ToolboxStore> store;

private Q_SLOTS:
    void init() { testEnvironment().reset(); }
    // QtTest calls this even when a check failed, so the store is gone before the next init()
    // resets the folders it reads.
    void cleanup() { store.reset(); }

    void folderOrder_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expectedVersion");
        QTest::newRow("system first") << u"system"_s << u"1.0-system"_s;
        QTest::newRow("user first") << u"user"_s << u"1.0-user"_s;
    }
    void folderOrder() {
        QFETCH(QString, location);
        QFETCH(QString, expectedVersion);
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s, {.version = u"1.0-system"_s});
        makeBundle(testEnvironment().userApplications(), u"Viewer"_s, {.version = u"1.0-user"_s});
        // The setting must be written before the store exists, since the first scan already
        // depends on it.
        Settings().setValue(u"installLocation"_s, location);
        store = storeWith({entry(u"viewer"_s, u"Viewer-1.0.zip"_s)});
        QCOMPARE(store->installed().value(u"viewer"_s).version, expectedVersion);
    }

    void bundleContents() {
        QString wrapped = makeBundle(testEnvironment().systemApplications(), u"Phone"_s,
                                     {.version = u"3.1"_s, .build = u"77"_s, .wrapped = true});
        makeBundle(testEnvironment().systemApplications(), u"Store"_s, {.receipt = true, .binary = true});
        // A bundle without version, build and identifier still counts as installed, with an empty
        // version and no bundle ID. Only an entry without a bundle, such as "missing", stays out
        // of the map.
        makeBundle(testEnvironment().systemApplications(), u"Bare"_s,
                   {.version = std::nullopt, .build = std::nullopt, .bundleID = std::nullopt});
        store = storeWith({entry(u"phone"_s, u"Phone.zip"_s), entry(u"store"_s, u"Store.zip"_s),
                           entry(u"bare"_s, u"Bare.zip"_s), entry(u"missing"_s, u"Missing.zip"_s)});

        QCOMPARE(
            store->installed().value(u"phone"_s),
            (InstalledApp{QUrl::fromLocalFile(wrapped), u"3.1"_s, u"77"_s, uniqueBundleID(u"test"_s), true}));
        QVERIFY(store->installed().value(u"store"_s).fromAppStore);
        QCOMPARE(store->installed().value(u"store"_s).build, u"1"_s);
        InstalledApp bare = store->installed().value(u"bare"_s);
        QVERIFY(store->installed().contains(u"bare"_s));
        QCOMPARE(bare.version, QString());
        QCOMPARE(bare.bundleID, std::nullopt);
        QVERIFY(!bare.fromAppStore);
        QVERIFY(!store->installed().contains(u"missing"_s));
    }

    void damagedCopyFallsThroughAndNamesAreShared() {
        QString damaged = makeBundle(testEnvironment().systemApplications(), u"Viewer"_s);
        // Cut-off XML makes the first copy unreadable, so the scan has to go on to the user folder
        // and report 2.0 from there.
        writeFile(damaged + u"/Contents/Info.plist"_s, "<plist><dict><key>broken");
        makeBundle(testEnvironment().userApplications(), u"Viewer"_s, {.version = u"2.0"_s});
        store =
            storeWith({entry(u"viewer"_s, u"Viewer.zip"_s), entry(u"viewerbeta"_s, u"Viewer-beta.zip"_s)});
        QCOMPARE(store->installed().value(u"viewer"_s).version, u"2.0"_s);
        QCOMPARE(store->installed().value(u"viewerbeta"_s), store->installed().value(u"viewer"_s));
    }

    // Bundles are looked up in a listing of each folder; a bundle that is a link, and one in a
    // folder that may be searched but not listed (when not run as root), must still be found.
    void unlistableFolderAndLinkedBundle() {
        QString folder = testEnvironment().systemApplications();
        QString linked =
            makeBundle(testEnvironment().userApplications(), u"Elsewhere"_s, {.version = u"4.0"_s});
        makeBundle(folder, u"Viewer"_s, {.version = u"3.0"_s});
        QVERIFY(QFile::link(linked, folder + u"/Linked.app"_s));
        // Without read permission the folder cannot be listed, while a path that is already known
        // can still be opened.
        QVERIFY(QFile::setPermissions(folder, QFile::ExeOwner | QFile::WriteOwner));
        auto found = InstalledScan::scan(
            {entry(u"viewer"_s, u"Viewer.zip"_s), entry(u"linked"_s, u"Linked.zip"_s)}, {folder, folder});
        // Permissions come back before the comparisons, because a failing QCOMPARE leaves the
        // function at once and the folder would stay unlistable.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner));
        QCOMPARE(found.value(u"viewer"_s).version, u"3.0"_s);
        QCOMPARE(found.value(u"linked"_s).version, u"4.0"_s);
        // The reported address is that of the link, although the version comes from the bundle it
        // points to.
        QCOMPARE(found.value(u"linked"_s).url, QUrl::fromLocalFile(folder + u"/Linked.app"_s));
    }

    void unchangedRescanIsSilent() {
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s);
        store = storeWith({entry(u"viewer"_s, u"Viewer.zip"_s)});
        // The spy is attached after the first scan, so only the rescans below are counted.
        QSignalSpy changed(store.get(), &ToolboxStore::installedChanged);
        store->rescan();
        store->rescan();
        QCOMPARE(changed.count(), 0);
        makeBundle(testEnvironment().systemApplications(), u"Viewer"_s, {.version = u"1.1"_s});
        store->rescan();
        QCOMPARE(changed.count(), 1);
    }

    void hostilePropertyLists_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("damaged xml") << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>");
        QTest::newRow("array at top")
            << QByteArray("<plist version=\"1.0\"><array><string>a</string></array></plist>");
        QByteArray noise(4096, '\0');
        // The fixed seed gives the same noise in every run, so a failure can be repeated.
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QTest::newRow("random bytes") << noise;
        QTest::newRow("random after binary magic") << QByteArray("bplist00") + noise;
        QTest::newRow("self reference") << binaryList({arrayOf({0})});
        // Each array holds only the next one, 5000 levels deep, which would exhaust the stack of a
        // reader that recurses without a limit.
        QList<QByteArray> chain;
        for (quint32 i = 0; i < 5000; ++i)
            chain.append(i + 1 < 5000 ? arrayOf({i + 1}) : arrayOf({}));
        QTest::newRow("deep nesting") << binaryList(chain);
        // Each array names the next one twice. The list is only 812 bytes long, but a walk that
        // does not remember visited objects would reach the last one 2^59 times.
        QList<QByteArray> doubling;
        for (quint32 i = 0; i < 60; ++i)
            doubling.append(i + 1 < 60 ? arrayOf({i + 1, i + 1}) : arrayOf({}));
        QTest::newRow("exponential sharing") << binaryList(doubling);
        QTest::newRow("reference out of range") << binaryList({arrayOf({9})});
        // Here the only object is valid and the trailer is wrong: it names object 3 as the top of
        // a list that holds just object 0.
        QTest::newRow("top object out of range") << binaryList({arrayOf({})}, 3);
    }
    void hostilePropertyLists() {
        QFETCH(QByteArray, data);
        QCOMPARE(PropertyList::textDictionary(data), std::nullopt);
    }

    void goodPropertyLists() {
        // The second value lies outside ASCII, which a binary list stores as UTF-16 rather than as
        // single bytes.
        QList<std::pair<QString, QString>> values{{u"CFBundleVersion"_s, u"42"_s}, {u"Name"_s, u"Ä"_s}};
        for (bool binary : {false, true}) {
            auto read = PropertyList::textDictionary(propertyList(values, binary));
            QVERIFY(read);
            QCOMPARE(read->value(u"CFBundleVersion"_s), u"42"_s);
            QCOMPARE(read->value(u"Name"_s), u"Ä"_s);
            QVERIFY(PropertyList::binaryGraphIsSafe(propertyList(values, true)));
        }
    }

    void hugeFileIsNotRead() {
        QString bundle = makeBundle(testEnvironment().systemApplications(), u"Huge"_s);
        QFile plist(bundle + u"/Contents/Info.plist"_s);
        // ReadWrite does not truncate, so the original list stays at the front and only the size
        // of the file changes.
        QVERIFY(plist.open(QIODevice::ReadWrite));
        QVERIFY(plist.resize(200LL * 1024 * 1024)); // sparse: costs no disk space
        plist.close();
        QCOMPARE(InstalledScan::read(QUrl::fromLocalFile(bundle)), std::nullopt);
    }
};

TOOLBOX_TEST_MAIN(InstalledTest)
#include "tst_installed.moc"
