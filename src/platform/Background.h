#pragma once

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>

// Runs blocking work on the shared thread pool and resumes the caller on its own thread; an
// exception thrown by the work is thrown again there, unchanged.
inline QCoro::Task<> inBackground(std::function<void()> work) {
    // The future is awaited as a named value: this compiler mishandles awaited temporaries.
    QFuture<std::exception_ptr> running = QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
        try {
            work();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    });
    co_await running;
    if (std::exception_ptr failure = running.result())
        std::rethrow_exception(failure);
}
