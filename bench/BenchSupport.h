#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>

namespace Bench {
// Points HOME, the XDG folders and the system applications folder into a private folder.
void isolate(const QString &root);
// Runs a command through the shell and returns its wall time.
std::chrono::duration<double> timeCommand(const QString &command);
template <typename F> std::chrono::duration<double> timeIt(F &&work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}
// One result line: what we measured beside what the public tool did in the same run.
void report(const QString &name, double ours, const QString &unit, const QString &tool, double theirs);
} // namespace Bench
