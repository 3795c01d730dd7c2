#pragma once

#include <QObject>

// Reports the machine waking from sleep, from logind's PrepareForSleep(false) on the system bus.
// Without a system bus there is simply no report.
class SleepWatcher : public QObject {
    Q_OBJECT

public:
    // Tests pass false and simulate a wake by emitting woke().
    explicit SleepWatcher(bool useSystemBus, QObject *parent = nullptr);

Q_SIGNALS:
    void woke();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
};
