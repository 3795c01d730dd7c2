/*
 * Takes its orders from the environment and from standard input. The variables for the panel mode
 * and the time marks are each read once, on first use, and kept, so changing them later in the
 * process has no effect.
 */
#include "app/BenchHooks.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace BenchHooks {

Panel panel() {
    static const QByteArray value = qgetenv("TOOLBOX_BENCH_PANEL");
    if (value == "quit-after-first-frame")
        return Panel::quitAfterFirstFrame;
    if (value == "close-after-first-frame")
        return Panel::closeAfterFirstFrame;
    if (value == "closed")
        return Panel::closed;
    if (value == "on-request")
        return Panel::onRequest;
    if (value == "quit-after-tray-icon")
        return Panel::quitAfterTrayIcon;
    // An unset variable and an unknown value both end here, so a misspelt mode starts the ordinary
    // tray.
    return Panel::normal;
}

void mark(const char *what) {
    static const long long start = qgetenv("TOOLBOX_BENCH_T0").toLongLong();
    // An unset or non-numeric variable converts to 0, which switches the marks off.
    if (start <= 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long nanoseconds = now.tv_sec * 1000000000LL + now.tv_nsec;
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "mark\t%s\t%.2f\t%.2f\n", what, double(nanoseconds - start) / 1e6,
                 double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6);
}

void followRequests(QObject *owner, std::function<void()> open) {
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, owner);
    // Holds an unfinished line between activations: "op" followed by "en\n" calls open once.
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input, &QSocketNotifier::activated, owner, [input, pending, open] {
        char buffer[256];
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) { // the benchmark is gone: nothing more will come
            // At end of file the descriptor stays readable, so an enabled notifier would fire
            // without end.
            input->setEnabled(false);
            return;
        }
        pending->append(buffer, got);
        for (qsizetype end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
            QByteArray line = pending->left(end).trimmed();
            pending->remove(0, end + 1);
            if (line == "open")
                open();
        }
    });
}

} // namespace BenchHooks
