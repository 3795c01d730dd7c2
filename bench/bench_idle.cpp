// The tray at idle with its panel closed, after its start-up refresh of the demo catalogue:
// wake-ups (voluntary context switches) and CPU time per minute of the whole process, every
// thread counted, those that end during the window included. The figures are read inside the
// tray by a preloaded probe (libusageprobe.so) on SIGUSR2. BENCH_IDLE_SECONDS sets the window
// (60 s by default).
#include "BenchSupport.h"
#include "BenchTray.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {
struct Usage {
    double wakeups = 0;
    double cpuMilliseconds = 0;
};

// Asks the probe for the figures and waits for its line.
Usage sample(qint64 pid, const QString &file, int line) {
    ::kill(pid_t(pid), SIGUSR2);
    for (int wait = 0; wait < 200; ++wait) {
        QFile usage(file);
        if (usage.open(QIODevice::ReadOnly)) {
            QList<QByteArray> lines = usage.readAll().split('\n');
            if (lines.size() > line + 1) {
                QList<QByteArray> fields = lines[line].split(' ');
                return {fields.value(0).toDouble(), fields.value(2).toDouble() / 1000};
            }
        }
        QThread::msleep(10);
    }
    Bench::fail(u"the usage probe did not answer; is libusageprobe.so preloaded?"_s);
}
} // namespace

int main(int, char *argv[]) {
    QTemporaryDir root;
    QString build = BenchTray::buildFolder(argv[0]);
    int seconds = qEnvironmentVariableIntValue("BENCH_IDLE_SECONDS");
    if (seconds <= 0)
        seconds = 60;
    QProcessEnvironment env =
        BenchTray::makeProfile(root.path() + u"/profile"_s, build, build + u"/demo/catalog"_s, true);
    QString usageFile = root.path() + u"/usage.txt"_s;
    env.insert(u"TOOLBOX_BENCH_PANEL"_s, u"closed"_s);
    env.insert(u"LD_PRELOAD"_s, build + u"/bench/libusageprobe.so"_s);
    env.insert(u"BENCH_USAGE_FILE"_s, usageFile);

    QProcess tray;
    tray.setProcessEnvironment(env);
    tray.setStandardOutputFile(QProcess::nullDevice());
    tray.setStandardErrorFile(QProcess::nullDevice());
    tray.start(BenchTray::toolbox(build), {});
    if (!tray.waitForStarted())
        Bench::fail(u"the tray did not start"_s);
    // Start-up and the refresh of the local demo catalogue are over well within five seconds.
    QThread::sleep(5);
    Usage before = sample(tray.processId(), usageFile, 0);
    QThread::sleep(seconds);
    Usage after = sample(tray.processId(), usageFile, 1);
    if (tray.state() != QProcess::Running)
        Bench::fail(u"the tray ended during the window"_s);
    tray.kill();
    tray.waitForFinished();

    double perMinute = 60.0 / seconds;
    // Each sample wakes one thread once; that is taken off.
    double wakeups = std::max(0.0, (after.wakeups - before.wakeups - 1) * perMinute);
    Bench::report(u"idle wake-ups per minute, panel closed"_s, wakeups, u"1/min"_s, u"goal"_s, 10,
                  u"value<=10"_s);
    Bench::report(u"idle CPU per minute, panel closed"_s,
                  (after.cpuMilliseconds - before.cpuMilliseconds) * perMinute, u"ms/min"_s, u"–"_s, 0);
    return 0;
}
