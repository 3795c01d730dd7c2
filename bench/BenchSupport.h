#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>

namespace Bench {
// Points HOME, the XDG folders and the system applications folder into a private folder.
void isolate(const QString &root);
// The same for a child process: a profile of its own under root, with outside services on a
// closed loopback port and Qt drawing offscreen.
QProcessEnvironment profile(const QString &root);
// Runs a command through the shell and returns its wall time; a command that fails ends the
// benchmark with its output on standard error and exit status 1.
std::chrono::duration<double> timeCommand(const QString &command);
template <typename F> std::chrono::duration<double> timeIt(F &&work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}
// Starts a program and waits until it ends on its own; returns the wall time. A program that
// fails or hangs ends the benchmark. With marks, passes TOOLBOX_BENCH_T0 and collects the
// "mark<TAB>what<TAB>ms" lines the tray prints.
double secondsToExit(const QString &program, const QStringList &arguments, QProcessEnvironment env,
                     QList<std::pair<QString, double>> *marks = nullptr);
// Resident memory of a running process in MiB.
double residentMebibytes(qint64 pid);
// The middle value (the mean of the two middle ones for an even count).
double median(QList<double> values);
// Ends the benchmark: the message on standard error, exit status 1.
[[noreturn]] void fail(const QString &message);
// One result line: what we measured beside what the baseline did in the same run, and the goal
// ("ratio<=2.5": ours / theirs at most 2.5; "ratio>=1" for rates; "value<=10": ours at most 10).
void report(const QString &name, double ours, const QString &unit, const QString &tool, double theirs,
            const QString &goal = {});
} // namespace Bench
