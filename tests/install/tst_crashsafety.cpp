#include "install/Installer.h"
#include "install/PlacementJournal.h"
#include "platform/PropertyList.h"
#include "store/CacheFiles.h"
#include "support/BundleFactory.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace Qt::StringLiterals;
using Step = Installer::PlacementProbe::Step;

namespace {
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
        QTest::newRow("rename: old set aside") << u"rename"_s << int(Step::asideMoved) << true << u"1.0"_s;
        QTest::newRow("rename: new in place") << u"rename"_s << int(Step::newMoved) << true << u"2.0"_s;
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
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        PlacementJournal::recoverInterrupted();
        QVERIFY(isComplete(destination));
        QCOMPARE(versionAt(destination), expected);
        // Nothing is left beside the destination, and no note remains.
        QCOMPARE(QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Viewer.app"_s});
        QCOMPARE(QDir(CacheFiles::folder() + u"/placements"_s).entryList({u"*.json"_s}), QStringList());
    }

    // Putting a kept copy back is the same placement, from the cache folder, keeping the replaced
    // copy in a new slot: a kill at any step still leaves one complete bundle in place.
    void rollbackKilledAtEveryStep_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");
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
        QDir().mkpath(QFileInfo(keepAt).absolutePath());
        QString work = QDir::tempPath() + u"/QuenlorToolbox-test"_s;
        QDir().mkpath(work);

        QProcess child;
        child.start(QStringLiteral(PLACE_CHILD),
                    {kept, destination, work, QString::number(step), mode, keepAt});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        PlacementJournal::recoverInterrupted();
        QVERIFY(isComplete(destination));
        QCOMPARE(versionAt(destination), expected);
        QCOMPARE(QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Viewer.app"_s});
    }

    void aPlacementRunningElsewhereIsLeftAlone() {
        QString applications = testEnvironment().systemApplications();
        makeVersion(applications, u"1.0"_s);
        QString target = applications + u"/Viewer.app"_s;
        QString aside = applications + u"/.Viewer.app.old"_s;
        auto running = PlacementJournal::begin(target, applications + u"/.Viewer.app.new"_s, aside);
        QVERIFY(running);
        QVERIFY(QFile::rename(target, aside));
        PlacementJournal::recoverInterrupted();
        QVERIFY(!QFile::exists(target)); // untouched while its process holds the note
        running.reset();
        QVERIFY(QFile::rename(aside, target));
    }

    void aNoteCannotMoveAnythingElse() {
        QString victim = testEnvironment().home() + u"/Dokumente"_s;
        writeFile(victim + u"/brief.txt"_s, "wichtig");
        QString folder = CacheFiles::folder() + u"/placements"_s;
        QDir().mkpath(folder);
        writeFile(folder + u"/planted.json"_s,
                  QJsonDocument(QJsonObject{{u"target"_s, QString(testEnvironment().root() + u"/nirgends"_s)},
                                            {u"staged"_s, victim},
                                            {u"aside"_s, victim}})
                      .toJson());
        PlacementJournal::recoverInterrupted();
        QVERIFY(QFile::exists(victim + u"/brief.txt"_s));
        QVERIFY(!QFile::exists(folder + u"/planted.json"_s));
    }
};

TOOLBOX_TEST_MAIN(CrashSafetyTest)
#include "tst_crashsafety.moc"
