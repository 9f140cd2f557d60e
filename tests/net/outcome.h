#pragma once
// Runs a task to its end from a test without a nested event loop: the test waits on `done` with QTRY_*.

#include "core/api_types.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;

    // A copy of the failure when it is of type E.
    template <class E>
    std::optional<E> failure() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T>* out) {
    try {
        out->value = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
