/*
 * Reads the kernel's boot-time clock and suspends a coroutine on it: a one-shot timerfd turns
 * readable when the wait is over, and a socket notifier resumes the coroutine from the event loop.
 */
#include "platform/ContinuousClock.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <ctime>
#include <memory>
#include <sys/timerfd.h>
#include <unistd.h>

ContinuousClock::Duration BootClock::now() const {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

QCoro::Task<> BootClock::sleep(Duration duration) {
    // A zero it_value would disarm the timerfd, and the wait would never end.
    if (duration <= Duration::zero())
        co_return;
    int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        // Without a timerfd the wait runs on the monotonic clock and may end late after sleep.
        auto timer = std::make_unique<QTimer>(this);
        timer->setSingleShot(true);
        timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
        co_await qCoro(timer.get(), &QTimer::timeout);
        co_return;
    }
    itimerspec due{};
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    due.it_value.tv_sec = seconds.count();
    // The remainder below one second: 1.5 s gives tv_sec 1 and tv_nsec 500000000.
    due.it_value.tv_nsec = (duration - seconds).count();
    timerfd_settime(fd, 0, &due, nullptr);
    {
        // The inner scope destroys the notifier before its descriptor is closed below.
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read, this);
        co_await qCoro(notifier.get(), &QSocketNotifier::activated);
    }
    uint64_t expirations = 0;
    [[maybe_unused]] auto bytes = ::read(fd, &expirations, sizeof expirations);
    ::close(fd);
}
