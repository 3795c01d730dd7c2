// A click on the tray icon of a running tray to its drawn panel: the first opening after the
// start, later openings while the closed panel is kept, and an opening after the closed panel was
// released. The tray (TOOLBOX_BENCH_PANEL=on-request) opens its panel for each "open" line on its
// standard input, as a click does, and closes it once drawn; the time is the tray's own, from the
// request to the panel's frameSwapped. Each figure is the median over the rounds.
#include "BenchSupport.h"
#include "BenchTray.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {
constexpr int rounds = 3;
constexpr int laterOpenings = 5;
// Longer than the tray keeps a closed panel (ToolboxApp's release timer).
constexpr unsigned long releasedAfter = 7; // seconds

// A tray started in the benchmark's profile, with its marks read as they come.
class Tray {
public:
    Tray(const QString &program, QProcessEnvironment env) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        env.insert(u"TOOLBOX_BENCH_T0"_s, QString::number(now.tv_sec * 1000000000LL + now.tv_nsec));
        env.insert(u"TOOLBOX_BENCH_PANEL"_s, u"on-request"_s);
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setReadChannel(QProcess::StandardError);
        process.start(program, {});
        if (!process.waitForStarted())
            Bench::fail(u"cannot start "_s + program);
    }
    ~Tray() {
        process.kill();
        process.waitForFinished();
    }

    // The milliseconds of the next mark of that name, those before it skipped.
    double waitFor(const QString &what) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            while (process.canReadLine()) {
                QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
                log.append(line);
                if (QStringList fields = line.split(u'\t');
                    fields.size() >= 3 && fields[0] == u"mark"_s && fields[1] == what)
                    return fields[2].toDouble();
            }
            if (process.state() != QProcess::Running)
                Bench::fail(u"the tray ended (%1):\n%2"_s.arg(process.exitCode()).arg(log.join(u'\n')));
            process.waitForReadyRead(1000);
        }
        Bench::fail(u"the tray reported no mark \"%1\":\n%2"_s.arg(what, log.join(u'\n')));
    }

    // Milliseconds from asking for the panel to its first drawn frame.
    double open() {
        process.write("open\n");
        process.waitForBytesWritten();
        double asked = waitFor(u"panel asked for"_s);
        return waitFor(u"panel drawn"_s) - asked;
    }

private:
    QProcess process;
    QStringList log;
};
} // namespace

int main(int, char *argv[]) {
    QTemporaryDir root;
    QString build = BenchTray::buildFolder(argv[0]);
    QString demo = build + u"/demo/catalog"_s;
    QProcessEnvironment env = BenchTray::makeProfile(root.path() + u"/warm"_s, build, demo, true);

    QList<double> first, later, released;
    for (int round = 0; round < rounds; ++round) {
        Tray tray(BenchTray::toolbox(build), env);
        tray.waitFor(u"tray icon drawn and shown"_s);
        // The start-up refresh of the local demo catalogue ends within a second or two.
        QThread::sleep(3);
        first.append(tray.open());
        for (int i = 0; i < laterOpenings; ++i) {
            QThread::sleep(1);
            later.append(tray.open());
        }
        QThread::sleep(releasedAfter);
        released.append(tray.open());
    }
    Bench::report(u"click to drawn panel, first opening after start"_s, Bench::median(first), u"ms"_s,
                  u"goal"_s, 100, u"value<=100"_s);
    Bench::report(u"click to drawn panel, a later opening"_s, Bench::median(later), u"ms"_s, u"goal"_s, 16,
                  u"value<=16"_s);
    Bench::report(u"click to drawn panel, after the closed panel was released"_s, Bench::median(released),
                  u"ms"_s, u"goal"_s, 100, u"value<=100"_s);
    return 0;
}
