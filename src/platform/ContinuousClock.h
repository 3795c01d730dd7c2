#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>

// A clock that keeps counting while the machine sleeps. A wait whose end passed during sleep
// ends as soon as the machine is awake again.
class ContinuousClock : public QObject {
    Q_OBJECT

public:
    using Duration = std::chrono::nanoseconds;

    using QObject::QObject;
    virtual Duration now() const = 0;
    // Ends once the clock has advanced by the duration. Never ends when the clock is destroyed.
    virtual QCoro::Task<> sleep(Duration duration) = 0;
};

// CLOCK_BOOTTIME, waited on with a timerfd so that the kernel wakes us right after resume.
class BootClock : public ContinuousClock {
    Q_OBJECT

public:
    using ContinuousClock::ContinuousClock;
    Duration now() const override;
    QCoro::Task<> sleep(Duration duration) override;
};
