/*
 * Finds processes that run from app bundles by reading the exe links in /proc, and reports changes
 * by comparing the pid sets of successive scans. The constructor takes the first set, the timer
 * drives poll(), and poll() swaps in the new set and emits at most one signal of each kind.
 */
#include "platform/ProcessWatcher.h"

#include <QDir>
#include <QFile>
#include <dirent.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

ProcessWatcher::ProcessWatcher(std::chrono::milliseconds interval, QObject *parent) : QObject(parent) {
    // Fill the baseline before the timer starts, or the first poll would report running apps as
    // launched.
    for (const auto &process : bundleProcesses())
        known.insert(process.pid);
    timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer, &QTimer::timeout, this, &ProcessWatcher::poll);
    timer.start(interval);
}

void ProcessWatcher::setInterval(std::chrono::milliseconds interval) {
    // Starting the timer again restarts its countdown, so an unchanged interval must not postpone
    // the next poll.
    if (interval != timer.intervalAsDuration())
        timer.start(interval);
}

QString ProcessWatcher::bundleOf(const QString &executable) {
    // The last marker wins, so a nested bundle yields the inner one. For
    // "/opt/X.app/Contents/MacOS/x" the marker is at 6, and 6 + 4 keeps "/opt/X.app".
    qsizetype marker = executable.lastIndexOf(u".app/Contents/MacOS/"_s);
    if (marker < 0)
        return {};
    return executable.left(marker + 4);
}

QList<BundleProcess> ProcessWatcher::bundleProcesses() {
    QList<BundleProcess> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        char link[64];
        snprintf(link, sizeof link, "/proc/%ld/exe", pid);
        char target[4096];
        // readlink adds no terminator, so the length is passed on. It fails for processes that
        // have ended or may not be inspected; those are skipped.
        ssize_t length = readlink(link, target, sizeof target - 1);
        if (length <= 0)
            continue;
        QString executable = QString::fromLocal8Bit(target, length);
        // The kernel adds these 10 characters once the file is unlinked, for instance by an update
        // of a running app.
        if (executable.endsWith(u" (deleted)"_s))
            executable.chop(10);
        QString bundle = bundleOf(executable);
        if (!bundle.isEmpty())
            found.append({pid, executable, bundle});
    }
    closedir(proc);
    return found;
}

void ProcessWatcher::poll() {
    QSet<qint64> now;
    for (const auto &process : bundleProcesses())
        now.insert(process.pid);
    // Only pids are compared: a number reused between two polls goes unnoticed.
    bool anyLaunched = !(now - known).isEmpty();
    bool anyQuit = !(known - now).isEmpty();
    known = now;
    if (anyLaunched)
        Q_EMIT launched();
    if (anyQuit)
        Q_EMIT quit();
}
