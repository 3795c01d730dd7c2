#include "platform/Errors.h"
#include "platform/NetworkErrors.h"
#include "platform/Workspace.h"
#include "support/TestEnvironment.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <cerrno>
#include <cstring>
#include <stdexcept>

using namespace Qt::StringLiterals;

// What the user reads when the platform fails: our own German words, never the English text of
// the network library or the C library.
class ErrorTextTest : public QObject {
    Q_OBJECT

    // The German text of a request that really failed.
    static QString failedRequest(const QUrl &url) {
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!reply->isFinished() && !finished.wait(5000))
            return {};
        return describeNetworkError(*reply);
    }

private Q_SLOTS:
    void init() { testEnvironment().reset(); }

    void everyNetworkErrorHasAGermanText() {
        QMetaEnum errors = QMetaEnum::fromType<QNetworkReply::NetworkError>();
        for (int i = 0; i < errors.keyCount(); ++i) {
            auto error = QNetworkReply::NetworkError(errors.value(i));
            QString text = describeNetworkError(error);
            if (error == QNetworkReply::NoError) {
                QVERIFY(text.isEmpty());
                continue;
            }
            QVERIFY2(text.endsWith(u'.') && !text.contains(u"rror"_s), errors.key(i));
        }
    }

    void aMissingLocalFileNamesThePath() {
        QString missing = testEnvironment().root() + u"/Quelle/Viewer.zip"_s;
        QCOMPARE(failedRequest(QUrl::fromLocalFile(missing)),
                 u"Die Datei „"_s + missing + u"“ wurde nicht gefunden."_s);
    }

    // Every error number reads German; the C library's English text never shows.
    void everyFileErrorHasAGermanText() {
        for (int number = 1; number < 134; ++number) {
            QString text = describeFileError(u"/x/Viewer.app"_s, number);
            QString english = QString::fromLocal8Bit(std::strerror(number));
            QVERIFY2(!text.contains(english, Qt::CaseInsensitive), qPrintable(text));
            QVERIFY2(text.endsWith(u'.'), qPrintable(text));
        }
        QCOMPARE(describeFileError(u"/x/a"_s, EPERM), u"Keine Berechtigung für „/x/a“."_s);
        QCOMPARE(describeFileError(u"/x/a"_s, EPROTO),
                 u"Zugriff auf „/x/a“ fehlgeschlagen (Fehler "_s + QString::number(EPROTO) + u")."_s);
    }

    void foreignExceptionsReadGerman() {
        QCOMPARE(userFacingDescription(std::runtime_error("Operation not permitted")),
                 u"Ein unerwarteter Fehler ist aufgetreten."_s);
        QCOMPARE(userFacingDescription(PlatformError(u"Kaputt."_s)), u"Kaputt."_s);
    }

    // Without the file manager's interface and without a handler for folders, revealing says so
    // instead of doing nothing.
    void revealingWithoutAFileManager() {
        QByteArray path = qgetenv("PATH");
        qputenv("PATH", testEnvironment().root().toUtf8());
        auto failure =
            DesktopWorkspace().selectFile(testEnvironment().systemApplications() + u"/Viewer.app"_s);
        qputenv("PATH", path);
        QVERIFY(failure);
        QCOMPARE(*failure, u"Kein Dateimanager hat geantwortet. Der Ordner ist „"_s +
                               testEnvironment().systemApplications() + u"“."_s);
    }

    void aMissingItemCannotGoToTheTrash() {
        QString missing = testEnvironment().systemApplications() + u"/Fehlt.app"_s;
        QCOMPARE(DesktopWorkspace().moveToTrash(missing),
                 std::optional(u"Die Datei „"_s + missing + u"“ wurde nicht gefunden."_s));
    }
};

int main(int argc, char *argv[]) {
    // No session bus: the file manager's interface cannot answer.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    testEnvironment();
    QCoreApplication app(argc, argv);
    ErrorTextTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_errortexts.moc"
