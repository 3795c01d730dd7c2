/*
 * Turns the files kept for each fuzz target into test rows and feeds their bytes to that target.
 * replay_data() walks the corpus and regressions folders named after the target; replay() finds
 * the target again by name and passes when it returns normally.
 */
#include "fuzz/FuzzTargets.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>

using namespace Qt::StringLiterals;

// Runs every fuzz target over its seed corpus and over the inputs that once found a fault, so
// that a fixed fault stays fixed.
class FuzzReplayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replay_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("input");
        const QString root = QStringLiteral(TOOLBOX_FUZZ_DIR);
        for (const FuzzTarget &target : fuzzTargets()) {
            int inputs = 0;
            for (const QString &kind : {u"corpus"_s, u"regressions"_s}) {
                QDirIterator files(root + u'/' + kind + u'/' + target.name, QDir::Files);
                while (files.hasNext()) {
                    QString file = files.next();
                    QTest::newRow(qPrintable(target.name + u'/' + kind + u'/' + files.fileName()))
                        << target.name << file;
                    ++inputs;
                }
            }
            // A missing folder just yields no files, so without this count a misnamed target would
            // pass with no rows. One file in either folder is enough.
            QVERIFY2(inputs > 0, qPrintable(u"no seeds for "_s + target.name));
        }
    }
    void replay() {
        QFETCH(QString, target);
        QFETCH(QString, input);
        QFile file(input);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        for (const FuzzTarget &candidate : fuzzTargets())
            if (candidate.name == target)
                candidate.run(bytes);
    }
};

TOOLBOX_TEST_MAIN(FuzzReplayTest)
#include "tst_fuzz_replay.moc"
