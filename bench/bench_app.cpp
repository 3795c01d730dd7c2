// The tray application on the demo catalogue: start-up to the first drawn panel, resident memory
// at idle after one refresh, and `list --offline` from start to exit. The first two are set
// beside an empty Qt Quick window (the floor of the toolkit), the last beside `cat` of the cached
// files it reads.
#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
double residentMegabytes(qint64 pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Wall time from start until the process has ended on its own.
double secondsToExit(const QString &program, const QStringList &arguments, const QProcessEnvironment &env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.waitForFinished(60000);
    return clock.nsecsElapsed() / 1e9;
}

// Resident memory after the process has run for a while.
double megabytesAfter(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                      int milliseconds) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.waitForStarted();
    QThread::msleep(milliseconds);
    double megabytes = residentMegabytes(process.processId());
    process.kill();
    process.waitForFinished();
    return megabytes;
}

// An empty Qt Quick window: ends after its first frame, or stays when asked to.
int reference(int argc, char *argv[], bool stay) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setSource(QUrl(u"data:text/plain,"_s));
    view.resize(380, 680);
    if (!stay)
        QObject::connect(&view, &QQuickWindow::frameSwapped, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    view.show();
    return app.exec();
}
} // namespace

int main(int argc, char *argv[]) {
    if (argc > 1 && (qstrcmp(argv[1], "--reference") == 0 || qstrcmp(argv[1], "--reference-stay") == 0))
        return reference(argc, argv, qstrcmp(argv[1], "--reference-stay") == 0);

    QTemporaryDir root;
    Bench::isolate(root.path());
    QString self = QString::fromLocal8Bit(argv[0]);
    QString buildDir = QFileInfo(self).absoluteDir().absoluteFilePath(u".."_s);
    QString toolbox = buildDir + u"/src/quenlor-toolbox"_s;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"TOOLBOX_APPSTORE_LOOKUP_URL"_s, u"http://127.0.0.1:9/lookup"_s);
    env.insert(u"TOOLBOX_GITHUB_API_URL"_s, u"http://127.0.0.1:9"_s);
    env.insert(u"TOOLBOX_SELF_FEED_URL"_s, u"http://127.0.0.1:9/feed.xml"_s);
    QProcess::execute(toolbox, {u"config"_s, u"sourceURL"_s, buildDir + u"/demo/catalog"_s});
    secondsToExit(toolbox, {u"list"_s}, env); // fills the cache

    constexpr int rounds = 5;
    QProcessEnvironment first = env;
    first.insert(u"TOOLBOX_QUIT_AFTER_FIRST_FRAME"_s, u"1"_s);
    double ours = 0, theirs = 0;
    for (int i = 0; i < rounds; ++i) {
        ours += secondsToExit(toolbox, {u"--panel"_s}, first);
        theirs += secondsToExit(self, {u"--reference"_s}, env);
    }
    Bench::report(u"tray start to first drawn panel"_s, ours / rounds * 1000, u"ms"_s,
                  u"empty Qt Quick window"_s, theirs / rounds * 1000);

    Bench::report(u"resident memory at idle after a refresh"_s,
                  megabytesAfter(toolbox, {u"--panel"_s}, env, 4000), u"MB"_s, u"empty Qt Quick window"_s,
                  megabytesAfter(self, {u"--reference-stay"_s}, env, 4000));

    QString cache = root.path() + u"/home/.local/share/de.quenlor.toolbox"_s;
    ours = theirs = 0;
    for (int i = 0; i < rounds; ++i) {
        ours += secondsToExit(toolbox, {u"list"_s, u"--offline"_s}, env);
        theirs += Bench::timeCommand(u"cat "_s + cache + u"/*.json > /dev/null"_s).count();
    }
    Bench::report(u"list --offline, start to exit"_s, ours / rounds * 1000, u"ms"_s,
                  u"cat of the cached files"_s, theirs / rounds * 1000);
    return 0;
}
