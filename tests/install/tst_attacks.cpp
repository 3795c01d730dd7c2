/*
 * Feeds the real store, feed decoder, name rules and work folder choice with hostile input, then
 * checks notices, installed bundles and the fake home. Before each test row init() resets the
 * environment and builds a new server, workspace and store. The install paths share one chain:
 * signedBundle() makes and signs a bundle, publish() serves it zipped and returns its digest, and
 * viewerEntry() puts the digest into a catalogue entry. StoreProbe::setTools() then hands the
 * entry to the store, and rescan() follows it, since installed bundles are looked up for the
 * entries set. Cases that need another owner for a folder or bundle run only as root and are
 * skipped otherwise.
 */
#include "SigningIdentity.h"
#include "catalog/ReleaseFeed.h"
#include "install/WorkFolders.h"
#include "platform/AppLauncher.h"
#include "platform/CodeSigning.h"
#include "platform/PlainNames.h"
#include "platform/Sha256.h"
#include "store/PreviousVersions.h"
#include "store/ToolboxStore.h"
#include "support/BundleFactory.h"
#include "support/FakeWorkspace.h"
#include "support/FixtureServer.h"
#include "support/StoreProbe.h"
#include "support/StoreSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestSigners.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QThreadPool>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Hostile catalogues, archives and folders against the real code paths: each attack ends in a
// refusal or a bound, and nothing outside the toolbox's own folders changes.
namespace {

// Every file and folder of the fake home outside the toolbox's own places, with what would show
// a change: type, size, mode and content digest of small files.
QMap<QString, QString> snapshotOfHome() {
    const QString home = testEnvironment().home();
    const QStringList own{u".local/share/"_s + BuildConfig::bundleId(),
                          u".local/share/applications"_s,
                          u".local/share/icons"_s,
                          u".local/share/Trash"_s,
                          u".config"_s,
                          u".cache"_s,
                          u"Applications"_s};
    QMap<QString, QString> entries;
    // Without FollowSymlinks the walk lists a link but does not descend into it. Hidden is needed
    // for .ssh and .bashrc, System for FIFOs and broken links.
    QDirIterator walk(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        QString path = walk.next();
        // The extra 1 drops the slash: with the home "/t/home" (7 characters), "/t/home/.ssh/id"
        // becomes ".ssh/id".
        QString relative = path.mid(home.size() + 1);
        // A place matches as a whole path or followed by a slash, so a sibling such as ".cache-x"
        // is still recorded although it begins with ".cache".
        if (std::any_of(own.cbegin(), own.cend(), [&](const QString &place) {
                return relative == place || relative.startsWith(place + u'/');
            }))
            continue;
        // lstat describes a link itself, not its target. The struct starts zeroed, so an entry
        // that vanishes before the call is recorded as "0 0".
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        // st_mode holds the file type as well as the permissions: a plain file with mode 0644
        // gives "100644", a link begins with "120". A file swapped for a link therefore shows even
        // when the size is the same.
        QString state = QString::number(info.st_mode, 8) + u' ' + QString::number(info.st_size);
        // Only regular files are opened, since opening a FIFO for reading would wait for a writer.
        // They are read whole; one that cannot be opened keeps just mode and size.
        if (S_ISREG(info.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                state += u' ' + Sha256::hex(Sha256::ofData(file.readAll()));
        }
        entries.insert(relative, state);
    }
    return entries;
}

// What a user keeps at home, and a file that any command run from feed text would create.
void plantHome() {
    // Must run before the first snapshot, or these files would themselves count as a change. All
    // of them lie outside the places that the snapshot leaves out.
    const QString home = testEnvironment().home();
    writeFile(home + u"/.ssh/id_ed25519"_s, "geheim");
    writeFile(home + u"/Documents/Brief.txt"_s, "Liebe Grüße");
    writeFile(home + u"/.bashrc"_s, "export A=1");
    writeFile(home + u"/Desktop/Notiz.txt"_s, "x");
    writeFile(home + u"/Projekte/.git/HEAD"_s, "ref: refs/heads/main");
}

// An absolute path, so a command that creates it works from whatever folder it is run in. Its
// slashes also make each text that contains it unfit as a plain name.
QString pwnedMarker() {
    return testEnvironment().root() + u"/pwned"_s;
}

// Ids, names and versions that try to be paths, commands, markup or terminal controls.
QStringList hostileTexts() {
    const QString marker = pwnedMarker();
    return {u"../../../.."_s,
            u"../../.ssh"_s,
            u"/etc"_s,
            u"."_s,
            u".."_s,
            u".hidden"_s,
            u"--yes"_s,
            u"a/b"_s,
            u"a\\b"_s,
            u"x\u0000y"_s,
            u"$(touch "_s + marker + u")"_s,
            u"`touch "_s + marker + u"`"_s,
            u"x;touch "_s + marker + u";"_s,
            u"<img src=\"http://127.0.0.1:1/p\"><b>Notizwerk</b>"_s,
            u"\u001b]52;c;aGFsbG8=\u0007"_s,
            u"zeile\nVERFÜGBAR 0"_s,
            u"wagen\rrücklauf"_s,
            QString(10000, u'a')};
}

// A JSON object holds one value for a key: of two pairs with the same id the later one wins.
// Callers that count entries need distinct ids.
QByteArray feedWith(const QList<std::pair<QString, QJsonObject>> &apps) {
    QJsonObject members;
    for (const auto &[id, release] : apps)
        members.insert(id, release);
    return QJsonDocument(QJsonObject{{u"apps"_s, members}}).toJson(QJsonDocument::Compact);
}

// Name, version, file and sha256 are written even when empty; only an empty tagline is left out.
// An entry without a file thus has "file" as an empty string.
QJsonObject releaseOf(const QString &name, const QString &version, const QString &file, const QString &sha256,
                      const QString &tagline = QString()) {
    QJsonObject release{{u"name"_s, name}, {u"version"_s, version}, {u"file"_s, file}, {u"sha256"_s, sha256}};
    if (!tagline.isEmpty())
        release.insert(u"tagline"_s, tagline);
    return release;
}

const QByteArray repositoryAnswer = R"({"html_url":"https://github.com/quenlor/kartenwerk"})";

// Called anew wherever the identifier is needed. The installed bundle, the served bundle and the
// path of the menu entry are matched through it, so it has to give the same text throughout a run.
QString viewerId() {
    return uniqueBundleID(u"viewer"_s);
}

// Watches FIFOs for a reader that waits on one. A reader that opened one and still holds it a
// moment later is noted and let go (it then reads an empty file): a missing check fails an
// assertion at once instead of blocking the test until it times out. A check that only opens
// the FIFO to look at it holds it far shorter than the watch waits.
class FifoWatch {
public:
    // The paths are captured by value because the thread goes on using them after the constructor
    // has returned.
    explicit FifoWatch(const QStringList &paths)
        : m_thread([this, paths] {
              while (!m_done) {
                  for (const QString &path : paths) {
                      QByteArray name = QFile::encodeName(path);
                      // Opening a FIFO for writing with O_NONBLOCK fails at once (ENXIO) while
                      // nobody has it open for reading, so success means that a reader is there
                      // now. It also releases a reader that was blocked in its own open.
                      int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (writer < 0)
                          continue;
                      // While the first descriptor is held the reader gets no end of file: one
                      // that really reads stays in read(), one that only looked has closed the
                      // FIFO by the end of this pause.
                      std::this_thread::sleep_for(std::chrono::milliseconds(300));
                      // The descriptor held above is a writer and does not count as a reader, so
                      // this second open succeeds only if someone else still holds the reading
                      // end.
                      int again = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (again >= 0) {
                          // Set before both descriptors are closed. The reader sees its end of
                          // file only after that, so by the time the watched call returns the flag
                          // already tells the truth.
                          m_waited = true;
                          ::close(again);
                      }
                      ::close(writer);
                  }
                  // Polls about a hundred times a second while no reader shows up, instead of
                  // keeping a core busy.
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    // The flag has to be set before the join, or the loop would never end. The join may take a
    // moment, as a pause that has begun is finished first. A std::thread destroyed while still
    // joinable would end the program.
    ~FifoWatch() {
        m_done = true;
        m_thread.join();
    }
    // Ask once the watched call has returned; before that a false only means that nobody has been
    // caught yet.
    bool someoneWaited() const { return m_waited; }

private:
    // Both flags are declared before the thread: members are initialised in this order, and the
    // thread reads m_done as soon as it starts.
    std::atomic<bool> m_done = false;
    std::atomic<bool> m_waited = false;
    std::thread m_thread;
};
} // namespace

// Qt Test runs the private slots as tests. A slot with a matching _data slot runs once for each
// row, with init() and cleanup() around every row.
class AttacksTest : public QObject {
    Q_OBJECT

    TestSigners signers;
    std::unique_ptr<FixtureServer> server;
    std::unique_ptr<FakeWorkspace> workspace;
    // Declared last and so destroyed first: it holds a plain pointer to the workspace and talks to
    // the server.
    std::unique_ptr<ToolboxStore> store;

    // The defaults describe version 2.0, build 2, an update for the 1.0, build 1 copies that
    // several tests install beforehand.
    struct Bundle {
        QString name = u"Viewer"_s;
        QString version = u"2.0"_s;
        QString build = u"2"_s;
        QString bundleID = viewerId();
        // Null stands for the maker's identity; signedBundle() resolves it.
        const SigningIdentity::Files *signer = nullptr;
    };

    // A signed bundle made in a folder of its own; returns its path.
    QString signedBundle(const Bundle &wanted) {
        // A new folder for each bundle, because publish() packs the whole folder around it: a
        // second bundle there would end up in the archive too.
        QString folder = testEnvironment().root() + u"/build-"_s + QUuid::createUuid().toString(QUuid::Id128);
        QString bundle = makeBundle(folder, wanted.name,
                                    {.version = wanted.version,
                                     .build = wanted.build,
                                     .bundleID = wanted.bundleID,
                                     .executable = u"viewer"_s});
        const SigningIdentity::Files &identity = wanted.signer ? *wanted.signer : signers.maker;
        // Signing comes last. A change to the bundle's contents after this breaks the signature,
        // which the rollback test uses on purpose; renaming the whole bundle or changing its owner
        // leaves the contents alone.
        CodeSigning::sign(bundle, identity.certificate, identity.key);
        return bundle;
    }

    // Serves the bundle zipped at the path; returns the archive's digest.
    QString publish(const QString &path, const Bundle &wanted) {
        QString bundle = signedBundle(wanted);
        // Takes the folder that holds the bundle, not the bundle itself, so that "Viewer.app" is
        // an entry of the archive.
        QByteArray bytes = zippedBytes(QFileInfo(bundle).absolutePath());
        server->route(path, bytes);
        // Digest of the very bytes being served: an entry built with it passes the digest check,
        // and a refusal must come from what is inside the archive.
        return Sha256::hex(Sha256::ofData(bytes));
    }

    // Called by init(), and again by a test that changes environment variables the store should
    // see. The new store is built before the assignment destroys the old one.
    void startStore() {
        // The test authority's certificate is what signatures are checked against, so bundles
        // signed by the test identities can be judged without any real certificate.
        ToolboxStore::Options options = fixtureStoreOptions(workspace.get(), signers.authority.certificate);
        // Cuts the wait before a download is resumed, so that interrupted transfers do not slow
        // the tests.
        options.resumeBackoff = 10ms;
        store = storeOn(server->url(u"/"_s), options);
    }

    // Empty both for no notice and for one without text. Where the difference matters, tests ask
    // notice() itself.
    QString noticeText() const { return store->notice() ? store->notice()->text : QString(); }

    // The file name is fixed, so the archive has to be published at "/Viewer.zip". Tests that
    // never download pass a dummy digest such as "aa". The hosted field is left unset, which makes
    // this a maker's entry; tests set it afterwards to get a GitHub app.
    CatalogTool viewerEntry(const QString &digest, const QString &version = u"2.0"_s) {
        Release release{.name = u"Viewer"_s, .version = version, .file = u"Viewer.zip"_s, .sha256 = digest};
        return {u"viewer"_s, release, std::nullopt, std::nullopt};
    }

    // The assertions after a call read the store's state directly, so this must not return before
    // the task has ended.
    template <typename T> void run(QCoro::Task<T> task) { waitForTask(std::move(task)); }

private Q_SLOTS:
    // The identities are made once and shared by all rows; tests must not change them.
    void initTestCase() { signers = TestSigners::make(u"attacks"_s); }
    void cleanupTestCase() { signers.remove(); }
    // The order matters: the environment is reset before anything looks at it, and the store comes
    // last because it needs the server's address and the workspace's pointer.
    void init() {
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        workspace = std::make_unique<FakeWorkspace>();
        startStore();
    }
    // Ends the store while the server and the workspace it uses still exist; the next init()
    // replaces those two.
    void cleanup() { store.reset(); }

    void plainNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("catalogue id") << u"notizwerk"_s << true;
        QTest::newRow("with digits, dot, dash, underscore") << u"foto-laufer_2.0"_s << true;
        QTest::newRow("letters beyond ASCII") << u"résumé日本"_s << true;
        // The limit counts characters and includes its last value: 64 pass, 65 do not.
        QTest::newRow("64 characters") << QString(64, u'a') << true;
        QTest::newRow("65 characters") << QString(65, u'a') << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("upper case") << u"Notizwerk"_s << false;
        // Shows that the rule against capitals is not limited to A to Z.
        QTest::newRow("upper case beyond ASCII") << u"Ärger"_s << false;
        QTest::newRow("space") << u"foto laufer"_s << false;
        QTest::newRow("zero-width joiner") << u"a\u200db"_s << false;
        // The shortened and escaped text is just the row's label; the test gets the full text from
        // the column.
        for (const QString &text : hostileTexts())
            QTest::newRow(qPrintable(u"hostile "_s + text.left(24).toHtmlEscaped())) << text << false;
    }
    void plainNames() {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(PlainNames::isPlain(name), plain);
        if (plain) {
            QCOMPARE(PlainNames::childPath(u"/x"_s, name), u"/x/"_s + name);
        } else {
            // A name that is not plain yields an exception and no path at all, so a caller cannot
            // go on with a half-cleaned one.
            QVERIFY_THROWS_EXCEPTION(ToolboxError, PlainNames::childPath(u"/x"_s, name));
        }
    }

    // A feed member name is the catalogue id, and the id names folders for kept copies and
    // partial downloads: "../../../.." made uninstall remove the whole home folder.
    void hostileFeedTextNeverReachesTheFileSystem() {
        plantHome();
        Bundle viewer;
        QString digest = publish(u"/Viewer.zip"_s, viewer);
        makeBundle(testEnvironment().userApplications(), u"Viewer"_s,
                   {.version = u"1.0"_s, .build = u"1"_s, .bundleID = viewerId(), .executable = u"viewer"_s});
        // An entry without a file takes its bundle's name from its name: one that climbs out of
        // the applications folder must not find this bundle.
        makeBundle(testEnvironment().home() + u"/Projekte"_s, u"x"_s, {.bundleID = uniqueBundleID(u"x"_s)});
        // The climber has an empty file, so its bundle name comes from "../Projekte/x", which seen
        // from the applications folder leads to the bundle planted above.
        QList<std::pair<QString, QJsonObject>> apps{
            {u"viewer"_s, releaseOf(u"Viewer"_s, u"2.0"_s, u"Viewer.zip"_s, digest)},
            {u"climber"_s, releaseOf(u"../Projekte/x"_s, u"1.0"_s, QString(), QString())}};
        // Each text is tried twice: as the id of an otherwise good release, then in all text
        // fields of a release with a good id. The list holds two entries at first and three when
        // the first good id is formed, giving "n3", then "n5" and so on, so no id repeats and
        // every entry stays in the feed.
        for (const QString &text : hostileTexts()) {
            apps.append({text, releaseOf(u"Viewer"_s, u"2.0"_s, u"Viewer.zip"_s, digest)});
            apps.append({u"n"_s + QString::number(apps.size()),
                         releaseOf(text, text, text + u".zip"_s, digest, text)});
        }
        server->route(u"/data/releases.json"_s, feedWith(apps));
        // Taken after everything is planted and before the store sees the feed, so that any
        // difference later comes from the toolbox.
        QMap<QString, QString> before = snapshotOfHome();

        run(store->refresh());
        // Bad entries must not cost the user the whole catalogue: the load succeeds and the good
        // ones remain. Without the check for an empty list the loops below could pass by doing
        // nothing.
        QCOMPARE(store->loadError(), std::nullopt);
        QVERIFY(!store->tools().isEmpty());
        for (const CatalogTool &tool : store->tools())
            QVERIFY2(PlainNames::isPlain(tool.id), qPrintable(tool.id));
        // Everything an entry can be asked to do, for every entry that came through.
        for (const CatalogTool &tool : store->tools()) {
            // Results are not checked one by one, as some of these may well be refused; what
            // counts is the state of the home afterwards. Uninstall comes last because it removes
            // what the other two work on.
            run(store->install(tool));
            run(store->rollback(tool));
            run(store->uninstall(tool));
        }
        QProcess list;
        // Error output is merged in, so control characters in a message are caught as well.
        list.setProcessChannelMode(QProcess::MergedChannels);
        for (const QStringList &arguments :
             {QStringList{u"list"_s, u"--offline"_s}, QStringList{u"list"_s, u"--offline"_s, u"--json"_s},
              QStringList{u"list"_s, u"--offline"_s, u"--ids"_s}}) {
            list.start(qEnvironmentVariable("TOOLBOX_CLI"), arguments);
            bool finished = list.waitForFinished(30000);
            QByteArray output = list.readAll();
            QVERIFY2(finished, output.constData());
            // Escape would let feed text steer the terminal, and a carriage return would let it
            // overwrite the line. Line feeds are not checked here, since the list itself is made
            // of lines.
            QVERIFY2(!output.contains('\x1b') && !output.contains('\r'), output.constData());
        }
        // Compares paths, modes, sizes and digests: a file that was added, removed or altered
        // outside the toolbox's places fails here.
        QCOMPARE(snapshotOfHome(), before);
        QVERIFY(!QFile::exists(pwnedMarker()));
    }

    void hostileIdsInTheCacheAreRefused() {
        QJsonObject cached{{u"id"_s, u"../../.."_s},
                           {u"release"_s, releaseOf(u"X"_s, u"1"_s, u"X.zip"_s, u"aa"_s)}};
        // fromJson gets the id as it was stored and must throw; returning an entry would let a
        // changed cache file bring in a path as an id.
        QVERIFY_THROWS_EXCEPTION(ToolboxError, CatalogTool::fromJson(cached));
    }

    void feedEntriesAreCapped() {
        QList<std::pair<QString, QJsonObject>> apps;
        // The ids are distinct, app0, app1 and so on, so the surplus of 500 really reaches the
        // decoder. It is dropped without an error: exactly the maximum is left.
        for (int i = 0; i < ReleaseFeed::maximumEntries + 500; ++i)
            apps.append({u"app"_s + QString::number(i),
                         releaseOf(u"App"_s + QString::number(i), u"1.0"_s, u"App.zip"_s, u"aa"_s)});
        QCOMPARE(ReleaseFeed::decode(feedWith(apps)).apps.size(), ReleaseFeed::maximumEntries);
    }

    // A signature proves who made a bundle, not which app it is or that it is newer.
    void theBundleMustBeWhatTheEntryReplaces_data() {
        // Installed is always version 3.0, build 5, and the entry offers 3.1. The entry alone
        // looks like a proper update, so each refusal has to come from the bundle in the archive.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<bool>("github");
        QTest::addColumn<QString>("message");
        QTest::newRow("older build offered as a newer version")
            << u"3.1"_s << u"3"_s << viewerId() << false
            << u"Viewer: Das Archiv enthält eine ältere Version (Build 3 statt 5). Die App wurde nicht installiert."_s;
        // An empty build cannot be compared with 5 and is refused instead of being taken as newer.
        QTest::newRow("a bundle that does not say its build")
            << u"3.1"_s << QString() << viewerId() << false
            << u"Viewer: Das Archiv enthält eine Version ohne Build-Nummer (installiert ist Build 5). Die App wurde nicht installiert."_s;
        // Build 7 is newer than 5 and the signature is the maker's, so the identifier alone
        // decides.
        QTest::newRow("another signed app under this name")
            << u"3.1"_s << u"7"_s << uniqueBundleID(u"pixelwaage"_s) << false
            << u"Viewer: Das Archiv enthält eine andere App (Kennung „"_s + uniqueBundleID(u"pixelwaage"_s) +
                   u"“ statt „"_s + viewerId() + u"“). Die App wurde nicht installiert."_s;
        // Here identifier and build both fit the installed app. The refusal comes from the entry
        // being a GitHub app, whose bundles may not carry an identifier reserved for the maker.
        QTest::newRow("GitHub app with a maker identifier")
            << u"3.1"_s << u"7"_s << viewerId() << true
            << u"Viewer: Die App trägt die Kennung „"_s + viewerId() +
                   u"“, die nur Apps des Herstellers tragen. Die App wurde nicht installiert."_s;
    }
    void theBundleMustBeWhatTheEntryReplaces() {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, bundleID);
        QFETCH(bool, github);
        QFETCH(QString, message);
        QString installed = makeBundle(testEnvironment().userApplications(), u"Viewer"_s,
                                       {.version = u"3.0"_s, .build = u"5"_s, .bundleID = viewerId()});
        // Bundle and entry get the same version, so the two never disagree about it and the check
        // under test is the one that speaks.
        QString digest = publish(u"/Viewer.zip"_s, {.version = version,
                                                    .build = build,
                                                    .bundleID = bundleID,
                                                    .signer = github ? &signers.outsider : &signers.maker});
        CatalogTool tool = viewerEntry(digest, version);
        if (github)
            tool.hosted =
                HostedOrigin{u"q/viewer"_s, u"Viewer"_s, QUrl(u"https://github.com/q/viewer"_s), {}};
        StoreProbe::setTools(*store, {tool});
        store->rescan();
        run(store->install(tool));
        QCOMPARE(noticeText(), message);
        // Build 5 is still in place and no older copy was put aside: the refusal came before the
        // replacement began.
        QCOMPARE(store->installed().value(u"viewer"_s).build, u"5"_s);
        QVERIFY(store->previousVersions().isEmpty());
    }

    // A rollback puts back a copy that lay in the cache folder: it is checked like a download.
    void rollbackChecksTheKeptCopyAgain_data() {
        QTest::addColumn<QString>("tamper");
        QTest::newRow("program changed") << u"program"_s;
        QTest::newRow("unsigned bundle in its place") << u"unsigned"_s;
        QTest::newRow("another maker app in its place") << u"other"_s;
        QTest::newRow("the same app signed by another maker") << u"stranger"_s;
    }
    void rollbackChecksTheKeptCopyAgain() {
        QFETCH(QString, tamper);
        // A kept copy exists only after an update, so 1.0 is installed first and then replaced by
        // 2.0. Both archives are served at the same path, the second taking the place of the
        // first.
        QString digest = publish(u"/Viewer.zip"_s, {.version = u"1.0"_s, .build = u"1"_s});
        CatalogTool first = viewerEntry(digest, u"1.0"_s);
        StoreProbe::setTools(*store, {first});
        run(store->install(first));
        digest = publish(u"/Viewer.zip"_s, {.version = u"2.0"_s, .build = u"2"_s});
        CatalogTool second = viewerEntry(digest, u"2.0"_s);
        StoreProbe::setTools(*store, {second});
        store->rescan();
        run(store->install(second));
        // Makes sure that the update really happened; without it there would be no copy to tamper
        // with.
        QCOMPARE(noticeText(), u"Viewer wurde auf 2.0 aktualisiert."_s);
        QString kept = store->previousVersions().value(u"viewer"_s).url.toLocalFile();
        QVERIFY(QFile::exists(kept));
        if (tamper == u"program"_s) {
            // Written after signing, so the program no longer matches the signature although the
            // bundle still looks complete.
            writeFile(kept + u"/Contents/MacOS/viewer"_s,
                      "#!/bin/sh\ntouch " + pwnedMarker().toUtf8() + "\n");
        } else {
            // The replacement goes to the path the store remembers. The old copy is removed first
            // because QFile::rename does not overwrite.
            QString slot = QFileInfo(kept).absolutePath();
            QDir(kept).removeRecursively();
            if (tamper == u"unsigned"_s) {
                makeBundle(slot, u"Viewer"_s, {.version = u"1.0"_s, .build = u"1"_s, .bundleID = viewerId()});
            } else if (tamper == u"stranger"_s) {
                // Valid under the trusted authority, but not the maker's team.
                QVERIFY(QFile::rename(
                    signedBundle({.version = u"1.0"_s, .build = u"1"_s, .signer = &signers.stranger}), kept));
            } else {
                // Validly signed by the maker and of the expected version; just the identifier
                // belongs to another app.
                QString other = signedBundle(
                    {.version = u"1.0"_s, .build = u"1"_s, .bundleID = uniqueBundleID(u"pixelwaage"_s)});
                QVERIFY(QFile::rename(other, kept));
            }
        }
        store->rescan();
        run(store->rollback(second));
        QVERIFY2(store->notice() && store->notice()->isError, qPrintable(noticeText()));
        // The installed 2.0 must survive a refused rollback: the kept copy is checked before the
        // current one is given up.
        QCOMPARE(store->installed().value(u"viewer"_s).version, u"2.0"_s);
    }

    // A menu entry runs the bundle as the user who clicks it.
    void menuEntriesOnlyForBundlesThatCannotBePlanted() {
        if (::geteuid() != 0)
            QSKIP("Handing a bundle to another owner needs root.");
        const QString entryPath = testEnvironment().desktopEntries() + u"/de.quenlor.toolbox."_s +
                                  desktopFileId(viewerId()) + u".desktop"_s;
        QString apps = testEnvironment().systemApplications();
        QDir().mkpath(apps);
        // Planted by another local user into a shared folder, unsigned: no entry.
        QString planted = makeBundle(apps, u"Viewer"_s, {.bundleID = viewerId(), .executable = u"viewer"_s});
        // A numeric owner needs no account of that number on the machine.
        QProcess::execute(u"chown"_s, {u"-R"_s, u"12345:12345"_s, planted});
        StoreProbe::setTools(*store, {viewerEntry(u"aa"_s)});
        store->rescan();
        QVERIFY(store->installed().contains(u"viewer"_s));
        // Something that should not happen cannot be waited for, so the store gets some time to do
        // it wrongly before the check.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(entryPath));

        // The same, signed by the maker: the entry comes once the signature is checked.
        QDir(planted).removeRecursively();
        // The owner is the same foreign one as before; the signature is the only thing that
        // differs from the first case.
        QVERIFY(QFile::rename(signedBundle({.version = u"1.1"_s, .build = u"1"_s}), planted));
        QProcess::execute(u"chown"_s, {u"-R"_s, u"12345:12345"_s, planted});
        store->rescan();
        // The signature is checked in the background, so the entry appears some time after
        // rescan() has returned.
        QTRY_VERIFY(QFile::exists(entryPath));
        // Another process (a command-line run, say) keeps the entry while it checks for itself.
        {
            // Without background tasks this store does not get to a verdict of its own. It must
            // not take "not checked yet" for "not allowed" and delete the entry. The block ends it
            // before the next case begins.
            ToolboxStore other(ToolboxStore::Options{.startBackgroundTasks = false,
                                                     .workspace = workspace.get(),
                                                     .trustAnchors = signers.authority.certificate});
            other.start();
            StoreProbe::setTools(other, {viewerEntry(u"aa"_s)});
            other.rescan();
            QVERIFY(QFile::exists(entryPath));
        }

        // Signed by someone else: for a GitHub-hosted app any signature would do, so anyone
        // could plant one; another user's bundle needs the maker's signature.
        QDir(planted).removeRecursively();
        // Removed by hand, so that an entry left from the case before cannot be mistaken for a new
        // one.
        QFile::remove(entryPath);
        const QString foreignId = u"org.example.viewer"_s;
        QVERIFY(QFile::rename(
            signedBundle(
                {.version = u"1.2"_s, .build = u"1"_s, .bundleID = foreignId, .signer = &signers.outsider}),
            planted));
        QProcess::execute(u"chown"_s, {u"-R"_s, u"12345:12345"_s, planted});
        CatalogTool fromGitHub = viewerEntry(u"aa"_s);
        fromGitHub.hosted =
            HostedOrigin{u"q/viewer"_s, u"Viewer"_s, QUrl(u"https://github.com/q/viewer"_s), {}};
        StoreProbe::setTools(*store, {fromGitHub});
        store->rescan();
        QTest::qWait(500);
        QVERIFY(!QFile::exists(testEnvironment().desktopEntries() + u"/de.quenlor.toolbox."_s +
                               desktopFileId(foreignId) + u".desktop"_s));

        // A GitHub-hosted app never gets a maker app's entry, wherever it came from.
        QDir(planted).removeRecursively();
        QFile::remove(entryPath);
        // Not handed to another owner this time: the bundle is the user's own, and the reserved
        // identifier is the sole reason for the refusal.
        makeBundle(apps, u"Viewer"_s, {.bundleID = viewerId(), .executable = u"viewer"_s});
        CatalogTool github = viewerEntry(u"aa"_s);
        github.hosted = HostedOrigin{u"q/viewer"_s, u"Viewer"_s, QUrl(u"https://github.com/q/viewer"_s), {}};
        StoreProbe::setTools(*store, {github});
        store->rescan();
        QTest::qWait(300);
        QVERIFY(!QFile::exists(entryPath));
    }

    // Every start from the toolbox ("Öffnen", a double click, the command line) follows the rule
    // of the menu entries, and starts only a program inside the bundle.
    void startsFollowTheMenuRule_data() {
        // An empty refusal means that the program is expected to start; otherwise the text is the
        // end of the notice.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("refusal");
        const QString foreign =
            u"Es liegt in einem Ordner, in den auch andere Benutzer schreiben können, und "
            u"trägt keine gültige Signatur des Herstellers."_s;
        const QString outside =
            u"Das Programm des Bundles fehlt, ist nicht ausführbar oder liegt außerhalb des Bundles."_s;
        QTest::newRow("own") << u"own"_s << QString();
        QTest::newRow("another user's, unsigned") << u"foreign unsigned"_s << foreign;
        QTest::newRow("another user's, signed by the maker") << u"foreign signed"_s << QString();
        QTest::newRow("another user's, signed by someone else") << u"foreign outsider"_s << foreign;
        QTest::newRow("own, writable by others") << u"writable"_s << foreign;
        QTest::newRow("program a link out of the bundle") << u"link out"_s << outside;
        // One's own bundle in a folder anyone may write can be renamed and replaced by another's;
        // the sticky bit prevents that.
        QTest::newRow("own, in a folder anyone can write") << u"open folder"_s << foreign;
        QTest::newRow("own, in a sticky folder") << u"sticky folder"_s << QString();
        // A folder the administrators share: a member's bundle of the folder's group, writable by
        // that group, is trusted; anyone else's, or one of another group, is not.
        QTest::newRow("shared folder, a member's") << u"shared member"_s << QString();
        QTest::newRow("shared folder, not a member's") << u"shared stranger"_s << foreign;
        QTest::newRow("shared folder, another group") << u"shared other group"_s << foreign;
    }
    void startsFollowTheMenuRule() {
        QFETCH(QString, shape);
        QFETCH(QString, refusal);
        if ((shape.startsWith(u"foreign"_s) || shape.startsWith(u"shared"_s)) && ::geteuid() != 0)
            QSKIP("Handing a bundle to another owner needs root.");
        // Two system accounts, each alone in its own group: one the member, one the stranger.
        // getpwnam answers in one static record: each answer is copied before the next call.
        auto idsOf = [](const char *name) -> std::optional<std::pair<uid_t, gid_t>> {
            const passwd *account = ::getpwnam(name);
            return account ? std::optional(std::pair(account->pw_uid, account->pw_gid)) : std::nullopt;
        };
        const auto member = idsOf("daemon");
        const auto stranger = idsOf("bin");
        // The groups have to differ, or the row with another group would be the same as the
        // member's row.
        const bool accounts = member && stranger && member->second != stranger->second;
        // The zeros are placeholders: the rows that use these ids are skipped below when an
        // account was not found.
        const std::pair<uid_t, gid_t> memberIds = member.value_or(std::pair<uid_t, gid_t>{});
        const std::pair<uid_t, gid_t> strangerIds = stranger.value_or(std::pair<uid_t, gid_t>{});
        if (shape.startsWith(u"shared"_s) && !accounts)
            QSKIP("needs the accounts daemon and bin");
        QString apps = testEnvironment().systemApplications();
        QDir().mkpath(apps);
        QString bundle = apps + u"/Viewer.app"_s;
        // A null signer means the maker, so the two rows differ in nothing but who signed.
        if (shape == u"foreign signed"_s || shape == u"foreign outsider"_s) {
            QVERIFY(QFile::rename(
                signedBundle({.signer = shape == u"foreign outsider"_s ? &signers.outsider : nullptr}),
                bundle));
        } else {
            makeBundle(apps, u"Viewer"_s, {.bundleID = viewerId(), .executable = u"viewer"_s});
        }
        if (shape.startsWith(u"foreign"_s))
            QCOMPARE(QProcess::execute(u"chown"_s, {u"-R"_s, u"12345:12345"_s, bundle}), 0);
        // One folder inside the bundle that others can write to is enough for a refusal, as the
        // program in it could be swapped.
        if (shape == u"writable"_s)
            QVERIFY(::chmod(QFile::encodeName(bundle + u"/Contents/MacOS"_s).constData(), 0777) == 0);
        // The leading 1 in 01777 is the sticky bit: others may still add files but not rename or
        // remove this user's bundle. With 0777 they could.
        if (shape.endsWith(u" folder"_s))
            QVERIFY(::chmod(QFile::encodeName(apps).constData(), shape == u"open folder"_s ? 0777 : 01777) ==
                    0);
        if (shape.startsWith(u"shared"_s)) {
            gid_t group = memberIds.second;
            QVERIFY(::chown(QFile::encodeName(apps).constData(), 0, group) == 0);
            // 02775 lets the group write and, through the setgid bit, passes the folder's group on
            // to new entries.
            QVERIFY(::chmod(QFile::encodeName(apps).constData(), 02775) == 0);
            // Each refused row changes one thing against the member's: the stranger's has another
            // owner with the folder's group, the other has the member as owner with another group.
            uid_t owner = shape == u"shared stranger"_s ? strangerIds.first : memberIds.first;
            gid_t bundleGroup = shape == u"shared other group"_s ? strangerIds.second : group;
            QString owners = QString::number(owner) + u':' + QString::number(bundleGroup);
            QCOMPARE(QProcess::execute(u"chown"_s, {u"-R"_s, owners, bundle}), 0);
            QCOMPARE(QProcess::execute(u"chmod"_s, {u"-R"_s, u"g+w"_s, bundle}), 0);
        }
        // The bundle belongs to the user, so the ownership rule is met and the refusal must come
        // from where the program really lies.
        if (shape == u"link out"_s) {
            QFile::remove(bundle + u"/Contents/MacOS/viewer"_s);
            QVERIFY(QFile::link(u"/bin/true"_s, bundle + u"/Contents/MacOS/viewer"_s));
        }
        CatalogTool tool = viewerEntry(u"aa"_s);
        StoreProbe::setTools(*store, {tool});
        store->rescan();
        QVERIFY(store->installed().contains(u"viewer"_s));
        run(store->open(tool));
        if (refusal.isEmpty()) {
            // The workspace notes programs instead of running them; the path must be the one
            // inside the bundle.
            QCOMPARE(workspace->programs, QStringList{bundle + u"/Contents/MacOS/viewer"_s});
            QVERIFY(!store->notice());
        } else {
            QCOMPARE(workspace->programs, QStringList());
            QCOMPARE(noticeText(), u"Viewer wurde nicht gestartet: "_s + refusal);
        }
    }

    // The signature check of bundles another user placed runs on the shared thread pool; with
    // more of them than the pool has threads, the checks, an install and the end all finish.
    void moreForeignBundlesThanPoolThreads() {
        if (::geteuid() != 0)
            QSKIP("Handing a bundle to another owner needs root.");
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        // Two threads for four checks: if a check held its thread while waiting for another pool
        // job, all threads could be taken and nothing would go on.
        pool->setMaxThreadCount(2);
        // The pool belongs to the whole process, and a failing check returns from the test early,
        // so a guard puts the old limit back.
        auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
        QString apps = testEnvironment().systemApplications();
        QDir().mkpath(apps);
        CatalogTools tools;
        QStringList entries;
        for (int i = 0; i < 4; ++i) {
            QString name = u"Fremd"_s + QString::number(i);
            // In lower case, since the same text serves as the catalogue id below and plain names
            // have no capitals.
            QString id = uniqueBundleID(name.toLower());
            QString placed = apps + u'/' + name + u".app"_s;
            QVERIFY(QFile::rename(
                signedBundle({.name = name, .version = u"1.0"_s, .build = u"1"_s, .bundleID = id}), placed));
            QCOMPARE(QProcess::execute(u"chown"_s, {u"-R"_s, u"12345:12345"_s, placed}), 0);
            Release release{.name = name, .version = u"1.0"_s, .file = name + u".zip"_s};
            tools.append({name.toLower(), release, std::nullopt, std::nullopt});
            entries.append(testEnvironment().desktopEntries() + u"/de.quenlor.toolbox."_s +
                           desktopFileId(id) + u".desktop"_s);
        }
        // Appended last, because the install below takes tools.last(). It is the one entry here
        // with an archive behind it.
        tools.append(viewerEntry(publish(u"/Viewer.zip"_s, {})));
        StoreProbe::setTools(*store, tools);
        store->rescan();
        for (const QString &entry : std::as_const(entries))
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(entry), 30000);
        run(store->install(tools.last()));
        QCOMPARE(noticeText(), u"Viewer 2.0 wurde installiert."_s);
    }

    // Quitting before an update ends the copy being replaced, not another app that claims the
    // same identifier.
    void quittingMatchesTheBundlePath() {
        QString other = makeBundle(
            testEnvironment().root() + u"/elsewhere"_s, u"Viewer"_s,
            {.version = u"1.0"_s, .build = u"1"_s, .bundleID = viewerId(), .executable = u"viewer"_s});
        makeBundle(testEnvironment().userApplications(), u"Viewer"_s,
                   {.version = u"1.0"_s, .build = u"1"_s, .bundleID = viewerId(), .executable = u"viewer"_s});
        QProcess running;
        // Started from the copy outside the applications folders, with the identifier of the
        // installed one.
        running.start(other + u"/Contents/MacOS/viewer"_s, {u"60"_s});
        QVERIFY(running.waitForStarted());
        QString digest = publish(u"/Viewer.zip"_s, {});
        CatalogTool tool = viewerEntry(digest);
        StoreProbe::setTools(*store, {tool});
        store->rescan();
        // The running process shares the identifier but not the path, so the installed copy counts
        // as not running.
        QVERIFY(!store->runningApp(tool));
        run(store->install(tool));
        QCOMPARE(noticeText(), u"Viewer wurde auf 2.0 aktualisiert."_s);
        // The update went through and the other copy's process was left alone.
        QCOMPARE(running.state(), QProcess::Running);
        running.kill();
        running.waitForFinished();
    }

    // The GitHub token goes to the API's host only, never across a redirect to another origin.
    void theGitHubTokenNeverFollowsARedirect() {
        // A second server on the same machine has another port, which makes it another origin.
        FixtureServer elsewhere;
        elsewhere.route(u"/repos/quenlor/kartenwerk"_s, repositoryAnswer);
        server->route(u"/data/releases.json"_s, feedWith({}));
        server->route(u"/repos/quenlor/kartenwerk"_s,
                      FixtureServer::Reply{
                          .status = 302,
                          .headers = {{"Location",
                                       elsewhere.url(u"/repos/quenlor/kartenwerk"_s).toString().toUtf8()}}});
        qputenv("TOOLBOX_GITHUB_API_URL", server->url().toString().toUtf8());
        qputenv("GITHUB_TOKEN", "geheim-123");
        // The store from init() was built before the variables were set, so a new one is needed to
        // use them.
        startStore();
        run(store->refresh());
        // Cleared before the first check, since a failing one returns from the test and the token
        // would stay set for the tests after it.
        qunsetenv("GITHUB_TOKEN");
        // One server plays both the feed's host and the API here. The feed is asked for first, and
        // that request must go out without the token.
        QCOMPARE(server->received().first().headers.value("authorization"), QByteArray());
        // Proves that the API was asked at all; without it the checks in the loop might never have
        // run.
        bool askedApi = false;
        for (const auto &request : server->received())
            if (request.target == u"/repos/quenlor/kartenwerk"_s) {
                askedApi = true;
                QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer geheim-123"));
            }
        QVERIFY(askedApi);
        // Passes with no request as well: the redirect may be followed or not, as long as the
        // token does not travel with it.
        for (const auto &request : elsewhere.received())
            QCOMPARE(request.headers.value("authorization"), QByteArray());
    }

    // Work folders hold what is verified before it is placed: only a private folder of the
    // user's own will do.
    void workFoldersArePrivateFoldersOfOurOwn() {
        QString own = testEnvironment().home() + u"/.cache/"_s + BuildConfig::bundleId();
        QDir().mkpath(own + u"/work"_s);
        // Qt's permission flags use one hex digit each for owner, user, group and others: 0x7755
        // is mode 0755, and 0x7777 below is 0777. Both folders thus start more open than allowed.
        QFile::setPermissions(own, QFileDevice::Permissions(0x7755));
        QFile::setPermissions(own + u"/work"_s, QFileDevice::Permissions(0x7777));
        // base() does not just choose the folder, it also tightens both levels to 0700. The parent
        // matters too: whoever can write there could swap the work folder.
        QCOMPARE(WorkFolders::base(), own + u"/work"_s);
        for (const QString &folder : QStringList{own, own + u"/work"_s}) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0700));
        }
        if (::geteuid() != 0)
            QSKIP("Folders of another user need root to make.");
        // A folder that another user made in the usual places is never taken, not even by root.
        QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // With the runtime folder out of the way, the choice is left to the two places planted
        // below.
        qunsetenv("XDG_RUNTIME_DIR");
        QString planted = QDir::tempPath() + u"/quenlor-toolbox-0"_s;
        QDir().mkpath(planted);
        QVERIFY(::chown(QFile::encodeName(own).constData(), 12345, 12345) == 0);
        QVERIFY(::chown(QFile::encodeName(planted).constData(), 12345, 12345) == 0);
        // Private in its permissions, so that the owner is the one thing wrong with it.
        QFile::setPermissions(planted, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString base = WorkFolders::base();
        // Put back before the check, which returns from the test when it fails.
        qputenv("XDG_RUNTIME_DIR", runtime);
        QVERIFY2(base.isEmpty(), qPrintable(base));
        // Only this folder changed hands, not what lies in it, so it alone is handed back.
        QVERIFY(::chown(QFile::encodeName(own).constData(), 0, 0) == 0);
        QDir(planted).removeRecursively();
    }

    // Nor may a FIFO in an applications folder block the look-up of installed apps.
    void aFifoInAnApplicationsFolderBlocksNothing() {
        QString bundle =
            makeBundle(testEnvironment().systemApplications(), u"Viewer"_s, {.bundleID = viewerId()});
        // mkfifo fails if the name is taken, so the real file has to go first.
        QFile::remove(bundle + u"/Contents/Info.plist"_s);
        QVERIFY(::mkfifo(QFile::encodeName(bundle + u"/Contents/Info.plist"_s).constData(), 0600) == 0);
        // Started once the FIFO exists and before the look-up, so that a blocked reader is let go
        // in time.
        FifoWatch watch({bundle + u"/Contents/Info.plist"_s});
        StoreProbe::setTools(*store, {viewerEntry(u"aa"_s)});
        store->rescan();
        QVERIFY(!watch.someoneWaited());
        // A bundle whose Info.plist is not a regular file does not count as installed; it is
        // passed over without an error.
        QVERIFY(!store->installed().contains(u"viewer"_s));
    }

    // A FIFO in a mirror folder would block the refresh for ever.
    void aMirrorFolderFeedMustBeARegularFile() {
        QString mirror = testEnvironment().root() + u"/mirror"_s;
        QDir().mkpath(mirror + u"/data"_s);
        QVERIFY(::mkfifo(QFile::encodeName(mirror + u"/data/releases.json"_s).constData(), 0600) == 0);
        // Set after the store was built: refresh() has to take up the source as it is at that
        // time.
        Settings().setValue(u"sourceURL"_s, mirror);
        FifoWatch watch({mirror + u"/data/releases.json"_s});
        run(store->refresh());
        QVERIFY(!watch.someoneWaited());
        // The refusal names the file, so a user can find what is wrong in the mirror folder.
        QCOMPARE(store->loadError(), u"Katalog konnte nicht geladen werden: „"_s + mirror +
                                         u"/data/releases.json“ ist keine gewöhnliche Datei."_s);
    }
};

TOOLBOX_TEST_MAIN(AttacksTest)
#include "tst_attacks.moc"
