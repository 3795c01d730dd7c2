// The tray's resident and anonymous memory (smaps_rollup: what no file backs, the heap above
// all) at idle, 10 s after its start-up refresh of the demo catalogue: with the panel never
// opened, and after the panel was opened and closed, against an empty Qt Quick window and the
// second against the first. The three processes run side by side; each figure is the
// median of three rounds.
#include "BenchSupport.h"
#include "BenchTray.h"

#include <QFile>
#include <QProcess>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {
std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments,
                                const QProcessEnvironment &env) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments);
    if (!process->waitForStarted())
        Bench::fail(u"cannot start "_s + program);
    return process;
}

struct Memory {
    double resident = 0;
    double anonymous = 0; // the heap and other private memory, without the pages of files
};

Memory measureAndStop(QProcess &process) {
    if (process.state() != QProcess::Running)
        Bench::fail(u"%1 ended early (%2)"_s.arg(process.program()).arg(process.exitCode()));
    Memory memory{Bench::residentMebibytes(process.processId()), 0};
    QFile rollup(u"/proc/%1/smaps_rollup"_s.arg(process.processId()));
    if (rollup.open(QIODevice::ReadOnly))
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Anonymous:"))
                memory.anonymous = line.mid(10).trimmed().split(' ').value(0).toDouble() / 1024.0;
    process.kill();
    process.waitForFinished();
    return memory;
}
} // namespace

int main(int, char *argv[]) {
    QTemporaryDir root;
    QString build = BenchTray::buildFolder(argv[0]);
    QString toolbox = BenchTray::toolbox(build);
    QString demo = build + u"/demo/catalog"_s;
    QProcessEnvironment closed = BenchTray::makeProfile(root.path() + u"/closed"_s, build, demo, true);
    closed.insert(u"TOOLBOX_BENCH_PANEL"_s, u"closed"_s);
    QProcessEnvironment reopened = BenchTray::makeProfile(root.path() + u"/reopened"_s, build, demo, true);
    reopened.insert(u"TOOLBOX_BENCH_PANEL"_s, u"close-after-first-frame"_s);
    QProcessEnvironment plain = Bench::profile(root.path() + u"/reference"_s);

    QList<double> idle, afterPanel, reference, idleAnonymous, afterPanelAnonymous, referenceAnonymous;
    for (int round = 0; round < 3; ++round) {
        auto tray = start(toolbox, {}, closed);
        auto trayWithPanel = start(toolbox, {u"--panel"_s}, reopened);
        auto empty = start(BenchTray::quickReference(build), {}, plain);
        // The demo's refresh reads a local folder and ends within a second or two.
        QThread::sleep(12);
        Memory closedTray = measureAndStop(*tray), reopenedTray = measureAndStop(*trayWithPanel),
               window = measureAndStop(*empty);
        idle.append(closedTray.resident);
        idleAnonymous.append(closedTray.anonymous);
        afterPanel.append(reopenedTray.resident);
        afterPanelAnonymous.append(reopenedTray.anonymous);
        reference.append(window.resident);
        referenceAnonymous.append(window.anonymous);
    }
    double closedFigure = Bench::median(idle), closedAnonymous = Bench::median(idleAnonymous);
    double window = Bench::median(reference), windowAnonymous = Bench::median(referenceAnonymous);
    Bench::report(u"resident memory at idle, panel closed"_s, closedFigure, u"MiB"_s,
                  u"empty Qt Quick window"_s, window, u"ratio<=1.5"_s);
    // Every row needs a name of its own: scripts/run-benchmarks merges rows of the same name and baseline.
    Bench::report(u"  anonymous memory at idle, panel closed"_s, closedAnonymous, u"MiB"_s,
                  u"empty Qt Quick window"_s, windowAnonymous, u"ratio<=1.5"_s);
    Bench::report(u"resident memory after the panel was opened and closed"_s, Bench::median(afterPanel),
                  u"MiB"_s, u"empty Qt Quick window"_s, window, u"ratio<=1.3"_s);
    Bench::report(u"  anonymous memory after the panel was opened and closed"_s,
                  Bench::median(afterPanelAnonymous), u"MiB"_s, u"empty Qt Quick window"_s, windowAnonymous,
                  u"ratio<=1.3"_s);
    Bench::report(u"  resident, against the tray whose panel never opened"_s, Bench::median(afterPanel),
                  u"MiB"_s, u"panel never opened"_s, closedFigure);
    Bench::report(u"  anonymous, against the tray whose panel never opened"_s,
                  Bench::median(afterPanelAnonymous), u"MiB"_s, u"panel never opened"_s, closedAnonymous);
    return 0;
}
