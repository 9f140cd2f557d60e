/*
 * Runs a task to its end from plain test code. It wraps the task in a driver coroutine that stores
 * the value or the exception and then sets a flag. It then pumps the event loop until the flag is
 * set or the limit passes. Finally it returns the value, rethrows the exception, or throws
 * TimeoutError.
 */
#pragma once
// Runs the event loop until a task settles (or a time limit passes), for tests that drive coroutines from slots.

#include "core/async.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <optional>

template <class T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 20000) {
    bool done = false;
    std::exception_ptr error;
    std::optional<async_detail::Stored<T>> value;
    auto run = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value.emplace();
            } else {
                value.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto driver = run();
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!done) throw TimeoutError("the task did not settle in time");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}
