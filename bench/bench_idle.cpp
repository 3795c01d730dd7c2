// Idle cost of a store with its scheduler and watchers running: CPU time and wake-ups (voluntary
// context switches) per minute, against an idle `sleep` over the same time.
#include "BenchSupport.h"
#include "store/ToolboxStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
struct Usage {
    double cpuSeconds = 0;
    double wakeups = 0;
};

Usage usageOf(qint64 pid) {
    Usage usage;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        QList<QByteArray> fields = stat.readAll().split(' ');
        usage.cpuSeconds =
            (fields.value(13).toDouble() + fields.value(14).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                usage.wakeups = line.split(':').value(1).trimmed().toDouble();
    return usage;
}
} // namespace

int main(int argc, char *argv[]) {
    QTemporaryDir root;
    Bench::isolate(root.path());
    QCoreApplication app(argc, argv);
    int seconds = qEnvironmentVariableIntValue("BENCH_IDLE_SECONDS");
    if (seconds <= 0)
        seconds = 30;

    Settings settings;
    settings.setValue(u"checkOnLaunch"_s, false);
    ToolboxStore store;
    QProcess sleeper;
    sleeper.start(u"sleep"_s, {QString::number(seconds + 5)});
    sleeper.waitForStarted();

    QTimer::singleShot(500, [&] {
        Usage before = usageOf(QCoreApplication::applicationPid());
        Usage sleeperBefore = usageOf(sleeper.processId());
        QTimer::singleShot(seconds * 1000, [&, before, sleeperBefore] {
            Usage after = usageOf(QCoreApplication::applicationPid());
            Usage sleeperAfter = usageOf(sleeper.processId());
            double perMinute = 60.0 / seconds;
            Bench::report(u"idle wake-ups per minute"_s, (after.wakeups - before.wakeups) * perMinute,
                          u"1/min"_s, u"sleep"_s, (sleeperAfter.wakeups - sleeperBefore.wakeups) * perMinute);
            Bench::report(u"idle CPU per minute (ms)"_s,
                          (after.cpuSeconds - before.cpuSeconds) * 1000 * perMinute, u"ms"_s, u"sleep"_s,
                          (sleeperAfter.cpuSeconds - sleeperBefore.cpuSeconds) * 1000 * perMinute);
            sleeper.kill();
            sleeper.waitForFinished();
            QCoreApplication::quit();
        });
    });
    return app.exec();
}
