#include "platform/AtomicFile.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

class AtomicFileTest : public QObject {
    Q_OBJECT

    static QByteArray contentOf(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init() { testEnvironment().reset(); }

    // A mode asked for is the file's mode whatever the umask; the old content is replaced whole.
    void modeIsExactAndContentReplaced() {
        QString path = testEnvironment().root() + u"/note.json"_s;
        mode_t previous = ::umask(0);
        auto first = AtomicFile::write(path, "old", QFile::ReadOwner | QFile::WriteOwner);
        ::umask(077);
        auto second = AtomicFile::write(
            path, "new", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        ::umask(previous);
        QCOMPARE(first, std::nullopt);
        QCOMPARE(second, std::nullopt);
        QCOMPARE(contentOf(path), "new");
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));
        QCOMPARE(QDir(testEnvironment().root()).entryList(QDir::Files), QStringList{u"note.json"_s});
    }

    // A file that cannot be written is named in a German sentence, and nothing is left behind.
    void failureIsWorded() {
        QString folder = testEnvironment().root() + u"/missing"_s;
        auto error = AtomicFile::write(folder + u"/note.json"_s, "text");
        QVERIFY(error);
        QVERIFY2(error->contains(folder + u"/note.json"_s) && !error->contains(u"rror"_s),
                 qPrintable(*error));
        QVERIFY(!QFileInfo::exists(folder));
    }
};

TOOLBOX_TEST_MAIN(AtomicFileTest)
#include "tst_atomicfile.moc"
