/*
 * Compares the process ids of each poll with those of the poll before and emits at most one launch
 * and one quit signal, however many processes changed.
 */
#include "platform/ProcessWatcher.h"

#include <QDir>
#include <QFile>
#include <dirent.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

ProcessWatcher::ProcessWatcher(std::chrono::milliseconds interval, QObject *parent) : QObject(parent) {
    // Processes already running at the start are not reported as launches.
    for (const auto &process : RunningApps::bundleProcesses())
        known.insert(process.pid);
    timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer, &QTimer::timeout, this, &ProcessWatcher::poll);
    timer.start(interval);
}

void ProcessWatcher::setInterval(std::chrono::milliseconds interval) {
    // Restarting with an unchanged interval would postpone the pending poll.
    if (interval != timer.intervalAsDuration())
        timer.start(interval);
}

void ProcessWatcher::poll() {
    QSet<qint64> now;
    for (const auto &process : RunningApps::bundleProcesses())
        now.insert(process.pid);
    bool anyLaunched = !(now - known).isEmpty();
    bool anyQuit = !(known - now).isEmpty();
    known = now;
    if (anyLaunched)
        Q_EMIT launched();
    if (anyQuit)
        Q_EMIT quit();
}
