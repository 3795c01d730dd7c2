#pragma once

#include <functional>

class QObject;

// Hooks for the benchmarks in bench/, steered by the environment, so that they measure the real
// tray application rather than a copy of it. Without the variables they do nothing.
namespace BenchHooks {

enum class Panel {
    normal,
    quitAfterFirstFrame,  // the process ends once the panel has been drawn (start-up time)
    closeAfterFirstFrame, // the panel closes once it has been drawn (memory after closing)
    closed,               // the panel stays closed at start, even without a tray (idle figures)
    onRequest,            // closed at start; each "open" line on standard input opens it as a click
                          // on the tray icon would, and it closes again once drawn (click to panel)
    quitAfterTrayIcon,    // the process ends once the tray icon is shown (start to icon)
};
// From TOOLBOX_BENCH_PANEL: "quit-after-first-frame", "close-after-first-frame", "closed",
// "on-request" or "quit-after-tray-icon".
Panel panel();

// With TOOLBOX_BENCH_T0 set to the CLOCK_MONOTONIC nanoseconds at which the benchmark started
// the process, prints "mark<TAB>what<TAB>milliseconds since then" on standard error.
void mark(const char *what);

// For Panel::onRequest: calls open for each "open" line on standard input, for as long as owner lives.
void followRequests(QObject *owner, std::function<void()> open);

} // namespace BenchHooks
