#include "platform/SingleInstance.h"
#include "support/TestEnvironment.h"

#include <QLocalServer>
#include <QSignalSpy>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// One tray per user: the hand-over between two starts goes through a socket that no other user
// can put in its place.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    QString runtime() const { return testEnvironment().root() + u"/run"_s; }

private Q_SLOTS:
    void init() {
        testEnvironment().reset();
        QDir().mkpath(runtime());
        QVERIFY(::chmod(QFile::encodeName(runtime()).constData(), 0700) == 0);
        qputenv("XDG_RUNTIME_DIR", runtime().toUtf8());
    }

    void aSecondStartHandsOver() {
        SingleInstance first(u"tray-key"_s);
        QVERIFY(first.isPrimary());
        QVERIFY(QFileInfo::exists(runtime() + u"/tray-key"_s));
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        SingleInstance second(u"tray-key"_s);
        QVERIFY(!second.isPrimary());
        QTRY_COMPARE(asked.size(), 1);
    }

    // A socket left behind by a tray that ended without removing it is taken over, and the
    // hand-over reaches the new tray; a tray that ends removes its socket.
    void aLeftSocketIsTakenOverAndRemovedAtTheEnd() {
        const QByteArray path = QFile::encodeName(runtime() + u"/tray-key"_s);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(::bind(left, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        ::close(left);
        QVERIFY(QFileInfo::exists(QFile::decodeName(path)));
        {
            SingleInstance first(u"tray-key"_s);
            QVERIFY(first.isPrimary());
            QSignalSpy asked(&first, &SingleInstance::activationRequested);
            SingleInstance second(u"tray-key"_s);
            QVERIFY(!second.isPrimary());
            QTRY_COMPARE(asked.size(), 1);
        }
        QVERIFY(!QFileInfo::exists(QFile::decodeName(path)));
    }

    // A runtime folder others may enter is not used; a folder of this name that another user
    // made below the temporary folder is not either, nor a socket in the temporary folder itself:
    // the tray then runs on its own and hands nothing to the stranger.
    void anotherUsersSocketGetsNothing() {
        if (::geteuid() != 0)
            QSKIP("Handing a folder to another owner needs root.");
        QVERIFY(::chmod(QFile::encodeName(runtime()).constData(), 0777) == 0);
        QString planted = QDir::tempPath() + u"/quenlor-toolbox-"_s + QString::number(::geteuid());
        QVERIFY(QDir().mkpath(planted));
        QLocalServer inFolder, inTemp, inRuntime;
        QVERIFY(inFolder.listen(planted + u"/tray-key"_s));
        QVERIFY(inTemp.listen(u"tray-key"_s));
        QVERIFY(inRuntime.listen(runtime() + u"/tray-key"_s));
        QVERIFY(::chown(QFile::encodeName(planted).constData(), 12345, 12345) == 0);
        QVERIFY(::chown(QFile::encodeName(runtime()).constData(), 12345, 12345) == 0);
        SingleInstance mine(u"tray-key"_s);
        QVERIFY(mine.isPrimary());
        QTest::qWait(100);
        QVERIFY(!inFolder.hasPendingConnections());
        QVERIFY(!inTemp.hasPendingConnections());
        QVERIFY(!inRuntime.hasPendingConnections());
    }
};

TOOLBOX_TEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
