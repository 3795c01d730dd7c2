// A normal run says nothing on standard error beyond what it shows the user: no log lines of the
// toolbox or of Qt (English, for developers). The built command installs, installs again from the
// kept archive (a delta: only what differs is fetched, here nothing but the directory) and makes
// a mirror, against nginx on loopback, with the logging rules of a user's machine.
#include "BuildConfig.h"
#include "support/BundleFactory.h"
#include "support/CommandLine.h"
#include "support/LocalNginx.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
CliResult toolboxAsUser(const QStringList &arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // What a user's session has: no rules and no configuration that would turn logging on or off.
    env.remove(u"QT_LOGGING_RULES"_s);
    env.remove(u"QT_LOGGING_CONF"_s);
    env.remove(u"QT_MESSAGE_PATTERN"_s);
    return toolbox(arguments, env, std::chrono::minutes(2));
}

void copyTree(const QString &from, const QString &to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(path, target);
    }
}
} // namespace

class QuietLogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalNginx> nginx;

private Q_SLOTS:
    void initTestCase() {
        if (BuildConfig::trustAnchorFile() != QStringLiteral(DEMO_DIR "/trust-anchors.pem"))
            QSKIP("this build does not trust the demo catalogue");
        if (LocalNginx::program().isEmpty())
            QSKIP("nginx is missing (scripts/install-deps installs nginx-light)");
        QString source = testEnvironment().root() + u"/source"_s;
        copyTree(QStringLiteral(DEMO_DIR "/catalog"), source);
        nginx = std::make_unique<LocalNginx>(testEnvironment().root() + u"/nginx"_s);
        QVERIFY2(nginx->start({{source, u"source"_s, {}}}), qPrintable(nginx->error()));
        QCOMPARE(toolboxAsUser({u"config"_s, u"sourceURL"_s, nginx->url(0).toString()}).status, 0);
    }

    void cleanupTestCase() { nginx.reset(); }

    void aNormalRunLeavesStandardErrorEmpty() {
        struct Step {
            QStringList arguments;
            QString outcome;
        };
        const QList<Step> steps{
            {{u"install"_s, u"notizwerk"_s, u"--json"_s}, u"installed"_s},
            {{u"install"_s, u"notizwerk"_s, u"--reinstall"_s, u"--json"_s}, u"reinstalled"_s},
            {{u"mirror"_s, testEnvironment().root() + u"/spiegel"_s, u"notizwerk"_s, u"--json"_s},
             u"mirrored"_s},
        };
        // A bundle another user placed that carries no valid signature: it gets no menu entry,
        // and commands that merely see it say nothing about it.
        if (::geteuid() == 0) {
            const QString foreign =
                makeBundle(testEnvironment().systemApplications(), u"Pixelwaage"_s,
                           {.bundleID = u"de.quenlor.demo.pixelwaage"_s, .executable = u"pixelwaage"_s});
            QCOMPARE(QProcess::execute(u"chown"_s, {u"-R"_s, u"12345:12345"_s, foreign}), 0);
        }
        for (const Step &step : steps) {
            CliResult run = toolboxAsUser(step.arguments);
            QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
            QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).object().value(u"outcome"_s).toString(),
                     step.outcome);
            QCOMPARE(run.err, QString());
        }
        // The second install took the kept archive: it asked for ranges of the new one.
        QFile log(nginx->accessLog(0));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(log.readAll())
                     .contains(QRegularExpression(u"Notizwerk[^ ]*\\.zip [^\"]*\" 206 "_s)),
                 "no range request for the delta");
    }
};

TOOLBOX_TEST_MAIN(QuietLogsTest)
#include "tst_quietlogs.moc"
