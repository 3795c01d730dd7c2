/*
 * Shared groundwork for the benchmarks: private environments, timed child processes, memory
 * readings, and results printed as tab-separated lines on standard output. The timing and memory
 * helpers return plain numbers, which callers condense with median and pass to report. A
 * measurement that goes wrong does not return an error value: it goes through fail, which ends the
 * process, so callers need no checks of their own.
 */
#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace Qt::StringLiterals;

// Changes this process's own environment, so it has to run before anything copies that environment
// or starts a child that should inherit it.
void Bench::isolate(const QString &root) {
    QDir().mkpath(root + u"/home"_s);
    qputenv("HOME", (root + u"/home"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + u"/home/.config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", (root + u"/home/.local/share"_s).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + u"/home/.cache"_s).toUtf8());
    qputenv("TOOLBOX_SYSTEM_APPLICATIONS", (root + u"/Applications"_s).toUtf8());
    qputenv("TOOLBOX_APPSTORE_LOOKUP_URL", "http://127.0.0.1:9/lookup");
    qputenv("TOOLBOX_GITHUB_API_URL", "http://127.0.0.1:9");
    qputenv("TOOLBOX_SELF_FEED_URL", "http://127.0.0.1:9/feed.xml");
}

// Unlike isolate, this edits a copy, so the calling process keeps its own HOME and several
// profiles can exist side by side.
QProcessEnvironment Bench::profile(const QString &root) {
    QDir().mkpath(root + u"/home/Applications"_s);
    QDir().mkpath(root + u"/Applications"_s);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, root + u"/home"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, root + u"/home/.config"_s);
    env.insert(u"XDG_DATA_HOME"_s, root + u"/home/.local/share"_s);
    env.insert(u"XDG_CACHE_HOME"_s, root + u"/home/.cache"_s);
    env.insert(u"TOOLBOX_SYSTEM_APPLICATIONS"_s, root + u"/Applications"_s);
    env.insert(u"TOOLBOX_APPSTORE_LOOKUP_URL"_s, u"http://127.0.0.1:9/lookup"_s);
    env.insert(u"TOOLBOX_GITHUB_API_URL"_s, u"http://127.0.0.1:9"_s);
    env.insert(u"TOOLBOX_SELF_FEED_URL"_s, u"http://127.0.0.1:9/feed.xml"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    return env;
}

std::chrono::duration<double> Bench::timeCommand(const QString &command) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    auto wall = timeIt([&] {
        process.start(u"/bin/sh"_s, {u"-c"_s, command});
        // -1 waits without a limit, so a command that hangs also hangs the benchmark.
        process.waitForFinished(-1);
    });
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(u"failed (%1): %2\n%3"_s.arg(process.exitCode())
                 .arg(command, QString::fromLocal8Bit(process.readAll())));
    return wall;
}

double Bench::secondsToExit(const QString &program, const QStringList &arguments, QProcessEnvironment env,
                            QList<std::pair<QString, double>> *marks) {
    QProcess process;
    // Standard error stays a pipe because it carries both the failure text and the mark lines.
    process.setStandardOutputFile(QProcess::nullDevice());
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The start time is in nanoseconds on the monotonic clock, which processes share, so a child
    // can subtract it from its own reading: 12 s and 5 ns become 12000000005. It is taken just
    // before the start, so process creation counts.
    if (marks)
        env.insert(u"TOOLBOX_BENCH_T0"_s, QString::number(now.tv_sec * 1000000000LL + now.tv_nsec));
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    bool ended = process.waitForFinished(60000);
    // Read before the error output is fetched and parsed, so that work is not timed.
    double seconds = clock.nsecsElapsed() / 1e9;
    QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    // Exit code -1 in the message means that the wait failed, for instance after the 60 s limit.
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(u"%1 %2 failed (%3):\n%4"_s.arg(program, arguments.join(u' '))
                 .arg(ended ? process.exitCode() : -1)
                 .arg(errors));
    // The line "mark<TAB>shown<TAB>41.5" appends {"shown", 41.5}; other lines on standard error
    // are skipped.
    if (marks)
        for (const QString &line : errors.split(u'\n'))
            if (QStringList fields = line.split(u'\t'); fields.size() >= 3 && fields[0] == u"mark"_s)
                marks->append({fields[1], fields[2].toDouble()});
    return seconds;
}

double Bench::residentMebibytes(qint64 pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    fail(u"no resident size for process %1"_s.arg(pid));
}

double Bench::median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    // Sorts the by-value copy, so the caller's list keeps its order. For 4, 1, 3, 2 the middle
    // index is 2 and the result (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Bench::fail(const QString &message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    // _Exit does not flush stdio buffers, so without this, results already printed to a pipe could
    // be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    // Without running destructors: a failure may come from inside an event loop.
    std::_Exit(1);
}

void Bench::report(const QString &name, double ours, const QString &unit, const QString &tool, double theirs,
                   const QString &goal) {
    // Four significant digits: 1234.56 is printed as 1235. An empty goal still leaves its tab, so
    // the columns stay in place.
    std::printf("%s\t%.4g\t%s\t%s\t%.4g\t%s\n", qPrintable(name), ours, qPrintable(unit), qPrintable(tool),
                theirs, qPrintable(goal));
    std::fflush(stdout);
}
