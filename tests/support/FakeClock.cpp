/*
 * Sleepers wait for the advanced signal and recheck their deadline, so advance must move current
 * before emitting.
 */
#include "support/FakeClock.h"

#include <QCoro/QCoroSignal>

QCoro::Task<> FakeClock::sleep(Duration duration) {
    Duration deadline = current + duration;
    ++waiting;
    while (current < deadline)
        co_await qCoro(this, &FakeClock::advanced);
    --waiting;
}

void FakeClock::advance(Duration duration) {
    current += duration;
    Q_EMIT advanced();
}
