#pragma once

#include "platform/ContinuousClock.h"

// A continuous clock that moves only when the test advances it, as if the machine had been
// running or asleep for that long.
class FakeClock : public ContinuousClock {
    Q_OBJECT

public:
    using ContinuousClock::ContinuousClock;
    Duration now() const override { return current; }
    QCoro::Task<> sleep(Duration duration) override;
    void advance(Duration duration);
    int sleepers() const { return waiting; }

Q_SIGNALS:
    void advanced();

private:
    Duration current{0};
    int waiting = 0;
};
