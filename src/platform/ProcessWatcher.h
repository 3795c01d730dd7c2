#pragma once

#include "platform/RunningApps.h"

#include <QObject>
#include <QSet>
#include <QTimer>

// Polls the bundle processes (RunningApps::bundleProcesses) lightly to report launches and
// quits of bundle processes.
class ProcessWatcher : public QObject {
    Q_OBJECT

public:
    explicit ProcessWatcher(std::chrono::milliseconds interval, QObject *parent = nullptr);
    // Changes the time between polls; the next poll comes one new interval from now.
    void setInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds interval() const { return timer.intervalAsDuration(); }

Q_SIGNALS:
    void launched();
    void quit();

private:
    void poll();

    QTimer timer;
    QSet<qint64> known;
};
