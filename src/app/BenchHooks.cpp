/*
 * Reads the benchmark settings from the environment: one function turns a variable into a choice
 * of panel behaviour, the other prints timing lines. Both keep what they first read in a static,
 * so changing the environment later in the process has no effect.
 */
#include "app/BenchHooks.h"

#include <QByteArray>
#include <cstdio>
#include <ctime>

namespace BenchHooks {

Panel panel() {
    static const QByteArray value = qgetenv("TOOLBOX_BENCH_PANEL");
    if (value == "quit-after-first-frame")
        return Panel::quitAfterFirstFrame;
    if (value == "close-after-first-frame")
        return Panel::closeAfterFirstFrame;
    if (value == "closed")
        return Panel::closed;
    // A missing or unknown value ends here, so a mistyped one starts the tray as usual.
    return Panel::normal;
}

void mark(const char *what) {
    static const long long start = qgetenv("TOOLBOX_BENCH_T0").toLongLong();
    // Unset or non-numeric text converts to 0 and prints nothing.
    if (start <= 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long nanoseconds = now.tv_sec * 1000000000LL + now.tv_nsec;
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    // The last column is the CPU time of the whole process in milliseconds. A start at
    // 2,000,000,000 ns and a mark at 2,350,000,000 ns give 350.00 in the column before it.
    std::fprintf(stderr, "mark\t%s\t%.2f\t%.2f\n", what, double(nanoseconds - start) / 1e6,
                 double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6);
}

} // namespace BenchHooks
