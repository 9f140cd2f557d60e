#pragma once
// Runs a task to its end on the event loop and hands back its result, or throws its failure. QCoro::waitFor would
// wait forever for a task that fails.

#include <QCoreApplication>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

template <class T>
T awaitTask(QCoro::Task<T> task) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    [](QCoro::Task<T> t, decltype(value)* out, std::exception_ptr* failure) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                out->emplace(true);
            } else {
                out->emplace(co_await t);
            }
        } catch (...) {
            *failure = std::current_exception();
        }
    }(std::move(task), &value, &error);
    while (!value && !error) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}
