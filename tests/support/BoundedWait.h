#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <variant>

// Thrown out of a test function whose task did not finish within its bound, after the failure
// is recorded: Qt Test cannot carry on inside a test function, so the run ends there (see
// runTests) instead of hanging until the suite's time is up.
struct TaskTimedOut : std::exception {
    const char *what() const noexcept override { return "a task of the test did not finish in time"; }
};

// Runs the tests of the object as QTest::qExec does; a task that timed out ends the run as failed.
int runTests(QObject &test, int argc, char *argv[]);

namespace BoundedWait {
// What the watching coroutine leaves for the waiting side. Shared, since a task that ends after
// the deadline still writes here.
template <typename T> struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
    QPointer<QEventLoop> loop;
};

template <typename T> QCoro::Task<> watch(QCoro::Task<T> &task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome->value = co_await task;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

// Records the failure of the current test at the caller's line and throws TaskTimedOut.
[[noreturn]] void failTimedOut(std::chrono::milliseconds timeout, const std::source_location &where);
} // namespace BoundedWait

// Runs the event loop until the task has finished and gives its result (or throws what it threw).
// When the task is still running after the timeout, the current test fails with a message naming
// the caller's line, and TaskTimedOut is thrown.
template <typename T>
T waitForTask(QCoro::Task<T> &task, std::chrono::milliseconds timeout = std::chrono::seconds(30),
              const std::source_location &where = std::source_location::current()) {
    auto outcome = std::make_shared<BoundedWait::Outcome<T>>();
    QCoro::Task<> watcher = BoundedWait::watch(task, outcome);
    QDeadlineTimer deadline(timeout);
    while (!outcome->done && !deadline.hasExpired()) {
        QEventLoop loop;
        outcome->loop = &loop;
        QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    if (!outcome->done)
        BoundedWait::failTimedOut(timeout, where);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

template <typename T>
T waitForTask(QCoro::Task<T> &&task, std::chrono::milliseconds timeout = std::chrono::seconds(30),
              const std::source_location &where = std::source_location::current()) {
    return waitForTask(task, timeout, where);
}
