#pragma once

// Hooks for the benchmarks in bench/, steered by the environment, so that they measure the real
// tray application rather than a copy of it. Without the variables they do nothing.
namespace BenchHooks {

enum class Panel {
    normal,
    quitAfterFirstFrame,  // the process ends once the panel has been drawn (start-up time)
    closeAfterFirstFrame, // the panel closes once it has been drawn (memory after closing)
    closed,               // the panel stays closed at start, even without a tray (idle figures)
};
// From TOOLBOX_BENCH_PANEL: "quit-after-first-frame", "close-after-first-frame" or "closed".
Panel panel();

// With TOOLBOX_BENCH_T0 set to the CLOCK_MONOTONIC nanoseconds at which the benchmark started
// the process, prints "mark<TAB>what<TAB>milliseconds since then" on standard error.
void mark(const char *what);

} // namespace BenchHooks
