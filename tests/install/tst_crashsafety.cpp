/*
 * Drives a child process into a crash at a chosen step of a placement, runs
 * PlacementJournal::recoverInterrupted() in the test process and inspects the destination. Bundles
 * carry 20 numbered payload files and a version, so a torn copy shows as a missing file and the
 * version tells which copy survived. Two further tests do without the child: one holds a journal
 * note open while recovery runs, the other writes forged notes by hand. The order matters
 * throughout: build the folders, interrupt, recover, then check.
 */
#include "install/Installer.h"
#include "install/PlacementJournal.h"
#include "platform/CacheFiles.h"
#include "platform/PropertyList.h"
#include "support/BundleFactory.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace Qt::StringLiterals;
using Step = Installer::PlacementProbe::Step;

namespace {
// Gives an empty string both when the plist cannot be read and when the key is absent;
// isComplete() relies on that to treat either case as an incomplete bundle.
QString versionAt(const QString &bundle) {
    auto info = PropertyList::readTextDictionary(bundle + u"/Contents/Info.plist"_s);
    return info ? info->value(u"CFBundleShortVersionString"_s) : QString();
}

// A bundle is complete when its Info.plist and every one of its payload files are there.
bool isComplete(const QString &bundle) {
    for (int i = 0; i < 20; ++i)
        if (!QFile::exists(bundle + u"/Contents/Resources/part-"_s + QString::number(i)))
            return false;
    return !versionAt(bundle).isEmpty();
}

// Builds a Viewer bundle that isComplete() accepts. The count of 20 and the part- names must stay
// in step with the loop there. Part 0 holds 4096 times 'a', part 19 'h' places past 'l', that is
// 't'.
QString makeVersion(const QString &folder, const QString &version) {
    QString bundle = makeBundle(folder, u"Viewer"_s, {.version = version});
    for (int i = 0; i < 20; ++i)
        writeFile(bundle + u"/Contents/Resources/part-"_s + QString::number(i),
                  QByteArray(4096, char('a' + i)));
    return bundle;
}
} // namespace

// Kills a process at every step of placing a bundle over an older copy, then starts afresh the
// way the toolbox does, and checks that a complete bundle, old or new, is at the destination.
class CrashSafetyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { testEnvironment().reset(); }

    void killedAtEveryStep_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exchange: staged") << u"exchange"_s << int(Step::staged) << true << u"1.0"_s;
        QTest::newRow("exchange: swapped") << u"exchange"_s << int(Step::exchanged) << true << u"2.0"_s;
        QTest::newRow("rename: staged") << u"rename"_s << int(Step::staged) << true << u"1.0"_s;
        // Between the two renames nothing is at the destination, so recovery has to bring the old
        // copy back from its aside name: 1.0 is expected although the staged 2.0 exists too.
        QTest::newRow("rename: old set aside") << u"rename"_s << int(Step::asideMoved) << true << u"1.0"_s;
        QTest::newRow("rename: new in place") << u"rename"_s << int(Step::newMoved) << true << u"2.0"_s;
        // With no older copy there is nothing to return to, so here recovery must finish the
        // placement from the staged bundle. That is why the same step gives 2.0 here and 1.0 in
        // the update rows.
        QTest::newRow("first install: staged") << u"rename"_s << int(Step::staged) << false << u"2.0"_s;
    }
    void killedAtEveryStep() {
        QFETCH(QString, mode);
        QFETCH(int, step);
        QFETCH(bool, update);
        QFETCH(QString, expected);
        QString applications = testEnvironment().systemApplications();
        QString destination = applications + u"/Viewer.app"_s;
        if (update)
            makeVersion(applications, u"1.0"_s);
        QString work = QDir::tempPath() + u"/QuenlorToolbox-test"_s;
        QString bundle = makeVersion(work + u"/entpackt"_s, u"2.0"_s);

        QProcess child;
        child.start(QStringLiteral(PLACE_CHILD), {bundle, destination, work, QString::number(step), mode});
        QVERIFY(child.waitForFinished(30000));
        // A normal exit would mean that the child got past the requested step without being
        // killed, and the checks below would then say nothing about recovery.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        PlacementJournal::recoverInterrupted();
        QVERIFY(isComplete(destination));
        QCOMPARE(versionAt(destination), expected);
        // Nothing is left beside the destination, and no note remains.
        QCOMPARE(QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Viewer.app"_s});
        // QDir lists a missing folder as empty, so this holds whether the placements folder was
        // emptied or does not exist.
        QCOMPARE(QDir(CacheFiles::folder() + u"/placements"_s).entryList({u"*.json"_s}), QStringList());
    }

    // Putting a kept copy back is the same placement, from the cache folder, keeping the replaced
    // copy in a new slot: a kill at any step still leaves one complete bundle in place.
    void rollbackKilledAtEveryStep_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");
        // The expected versions are the reverse of the update rows: 2.0 is installed and 1.0 is
        // put back, so an early kill leaves 2.0 and a late one 1.0.
        QTest::newRow("exchange: staged") << u"exchange"_s << int(Step::staged) << u"2.0"_s;
        QTest::newRow("exchange: swapped") << u"exchange"_s << int(Step::exchanged) << u"1.0"_s;
        QTest::newRow("rename: old set aside") << u"rename"_s << int(Step::asideMoved) << u"2.0"_s;
        QTest::newRow("rename: new in place") << u"rename"_s << int(Step::newMoved) << u"1.0"_s;
    }
    void rollbackKilledAtEveryStep() {
        QFETCH(QString, mode);
        QFETCH(int, step);
        QFETCH(QString, expected);
        QString applications = testEnvironment().systemApplications();
        QString destination = applications + u"/Viewer.app"_s;
        makeVersion(applications, u"2.0"_s);
        QString kept = makeVersion(CacheFiles::folder() + u"/previous/viewer/a"_s, u"1.0"_s);
        QString keepAt = CacheFiles::folder() + u"/previous/viewer/b/Viewer.app"_s;
        // Just the slot's folder is made. The bundle path inside it stays free, because the
        // placement is to put the replaced copy there.
        QDir().mkpath(QFileInfo(keepAt).absolutePath());
        QString work = QDir::tempPath() + u"/QuenlorToolbox-test"_s;
        // In the update test the work folder comes into being with the bundle unpacked below it.
        // Here the bundle lies in the cache folder, so the work folder has to be made explicitly.
        QDir().mkpath(work);

        QProcess child;
        child.start(QStringLiteral(PLACE_CHILD),
                    {kept, destination, work, QString::number(step), mode, keepAt});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        PlacementJournal::recoverInterrupted();
        QVERIFY(isComplete(destination));
        QCOMPARE(versionAt(destination), expected);
        // QDir::Hidden is needed because placement's working names start with a dot, as in
        // .Viewer.app.new; without it a leftover would go unnoticed.
        QCOMPARE(QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Viewer.app"_s});
    }

    void aPlacementRunningElsewhereIsLeftAlone() {
        QString applications = testEnvironment().systemApplications();
        makeVersion(applications, u"1.0"_s);
        QString target = applications + u"/Viewer.app"_s;
        QString aside = applications + u"/.Viewer.app.old"_s;
        // The returned object stands for the running placement: as long as it lives, its note
        // counts as held. The staged path is merely named in the note and is not created.
        auto running = PlacementJournal::begin(target, applications + u"/.Viewer.app.new"_s, aside);
        QVERIFY(running);
        // Recreates by hand the gap between the two renames. With an abandoned note, recovery
        // would fill this gap by moving the old copy back.
        QVERIFY(QFile::rename(target, aside));
        PlacementJournal::recoverInterrupted();
        QVERIFY(!QFile::exists(target)); // untouched while its process holds the note
        running.reset();
        QVERIFY(QFile::rename(aside, target));
    }

    // A planted note names hidden folders of the user: none of them may move or go.
    void aNoteCannotMoveAnythingElse_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("staged");
        QTest::addColumn<QString>("aside");
        QString home = testEnvironment().home();
        QString apps = testEnvironment().systemApplications();
        QTest::newRow("delete beside any target")
            << home + u"/Viewer.app"_s << home + u"/.ssh"_s << home + u"/.gnupg"_s;
        QTest::newRow("rename to a missing target")
            << home + u"/code/proj"_s << home + u"/code/.git"_s << home + u"/code/.git"_s;
        // The folder and the two hidden names fit together here; what must stop the note is that
        // its target lacks the .app ending.
        QTest::newRow("target not an app")
            << apps + u"/Viewer"_s << apps + u"/.Viewer.new-0123abcd"_s << apps + u"/.Viewer.old-0123abcd"_s;
        QTest::newRow("hidden names not made by placement")
            << apps + u"/Viewer.app"_s << apps + u"/.ssh"_s << apps + u"/.gnupg"_s;
        QTest::newRow("names of another app")
            << apps + u"/Viewer.app"_s << apps + u"/.Other.app.new-0123abcd"_s
            << apps + u"/.Other.app.old-0123abcd"_s;
        QTest::newRow("roles swapped") << apps + u"/Viewer.app"_s << apps + u"/.Viewer.app.old-0123abcd"_s
                                       << apps + u"/.Viewer.app.new-0123abcd"_s;
        QTest::newRow("placement names outside the applications folders")
            << home + u"/Projekte/Viewer.app"_s << home + u"/Projekte/.Viewer.app.new-0123abcd"_s
            << home + u"/Projekte/.Viewer.app.old-0123abcd"_s;
        // As text these paths begin with the applications folder, but the ".." leads out of it, so
        // comparing prefixes alone would let them through.
        QTest::newRow("path with dots")
            << apps + u"/../Viewer.app"_s << apps + u"/../.Viewer.app.new-0123abcd"_s
            << apps + u"/../.Viewer.app.old-0123abcd"_s;
    }
    void aNoteCannotMoveAnythingElse() {
        QFETCH(QString, target);
        QFETCH(QString, staged);
        QFETCH(QString, aside);
        // Each named folder gets a file, so finding that file at its old path afterwards proves
        // that the folder was neither renamed nor deleted.
        for (const QString &victim : {staged, aside})
            writeFile(victim + u"/config"_s, "wichtig");
        makeVersion(testEnvironment().systemApplications(), u"1.0"_s);
        QString folder = CacheFiles::folder() + u"/placements"_s;
        QDir().mkpath(folder);
        writeFile(
            folder + u"/planted.json"_s,
            QJsonDocument(QJsonObject{{u"target"_s, target}, {u"staged"_s, staged}, {u"aside"_s, aside}})
                .toJson());
        PlacementJournal::recoverInterrupted();
        QVERIFY(QFile::exists(staged + u"/config"_s));
        QVERIFY(QFile::exists(aside + u"/config"_s));
        // The targets ending in /Viewer.app may exist, since the real app made above is one of
        // them. The others, code/proj and Viewer, must not have come into being through a rename.
        QVERIFY(!QFile::exists(target) || target.endsWith(u"/Viewer.app"_s));
        // A refused note is discarded as well, so that it does not come up again at the next
        // recovery.
        QVERIFY(!QFile::exists(folder + u"/planted.json"_s));
    }
};

TOOLBOX_TEST_MAIN(CrashSafetyTest)
#include "tst_crashsafety.moc"
