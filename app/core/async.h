#pragma once
// Coroutine helpers on top of QCoro 0.8 tasks (which start eagerly and may be awaited once):
//   Completer<T>    a result set from outside that any number of coroutines may await;
//   InFlight<T>     one shared run of an operation at a time, joined by every caller while it runs;
//   whenAll         waits for every task, then fails with the first failure (in time) if any failed;
//   withTimeout     fails with TimeoutError when the task has not finished in time (the task runs on);
//   detach          starts a task without waiting for it and swallows its failure on purpose.
// Waiters are resumed inline, in the order they started waiting.

#include "core/clock.h"
#include "core/errors.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace async_detail {
struct Unit {};
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;
}  // namespace async_detail

template <class T = void>
class Completer {
    struct State {
        bool done = false;
        std::optional<async_detail::Stored<T>> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    // Holds a plain pointer: g++ 12 may destroy a co_await temporary twice, which would drop a shared reference
    // too many; the waiting coroutine's own parameter keeps the state alive.
    struct Awaiter {
        State* state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<T> _wait(std::shared_ptr<State> state) {
        // A named awaiter holding a plain pointer: g++ 12 destroys a temporary awaiter in a co_await expression
        // twice; this frame's own `state` keeps the shared state alive.
        Awaiter awaiter{state.get()};
        co_await awaiter;
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) {
            // A copy for each waiter: the task's promise moves from an lvalue it is given, which would leave the
            // waiters after the first with an emptied value.
            T copy = *state->value;
            co_return copy;
        }
    }

    void _finish() {
        _state->done = true;
        auto waiters = std::move(_state->waiters);
        _state->waiters.clear();
        for (auto h : waiters) h.resume();
    }

public:
    Completer() : _state(std::make_shared<State>()) {}

    bool isCompleted() const { return _state->done; }

    // Later completions of an already completed completer are ignored.
    template <class U = T>
    requires(!std::is_void_v<U>) void complete(U value) {
        if (_state->done) return;
        _state->value.emplace(std::move(value));
        _finish();
    }
    template <class U = T>
    requires std::is_void_v<U>
    void complete() {
        if (_state->done) return;
        _state->value.emplace();
        _finish();
    }
    void fail(std::exception_ptr error) {
        if (_state->done) return;
        _state->error = std::move(error);
        _finish();
    }
    template <class E>
    void fail(E error) {
        fail(std::make_exception_ptr(std::move(error)));
    }

    // A new task for each waiter; each gets a copy of the value or the failure.
    QCoro::Task<T> future() const { return _wait(_state); }

private:
    std::shared_ptr<State> _state;
};

// Starts `task` and forwards its outcome to `completer`.
template <class T>
QCoro::Task<> forwardTo(QCoro::Task<T> task, Completer<T> completer) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            completer.complete();
        } else {
            completer.complete(co_await task);
        }
    } catch (...) {
        completer.fail(std::current_exception());
    }
}

template <class T = void>
class InFlight {
    struct State {
        std::optional<Completer<T>> current;
    };

    // The run is forgotten before its waiters resume, so a waiter that calls run() again starts a new one.
    static QCoro::Task<> _drive(std::function<QCoro::Task<T>()> start, Completer<T> completer,
                                std::weak_ptr<State> owner) {
        auto forget = [&owner] {
            if (auto state = owner.lock()) state->current.reset();
        };
        try {
            if constexpr (std::is_void_v<T>) {
                co_await start();
                forget();
                completer.complete();
            } else {
                auto value = co_await start();
                forget();
                completer.complete(std::move(value));
            }
        } catch (...) {
            forget();
            completer.fail(std::current_exception());
        }
    }

public:
    InFlight() : _state(std::make_shared<State>()) {}
    bool active() const { return _state->current.has_value(); }

    // Joins the run in flight, or starts one with `start`; the run is forgotten once it settles, so the next call
    // starts afresh.
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> start) {
        if (!_state->current) {
            Completer<T> completer;
            _state->current = completer;
            auto task = completer.future();
            _drive(std::move(start), completer, _state);
            return task;
        }
        return _state->current->future();
    }

private:
    std::shared_ptr<State> _state;
};

namespace async_detail {
struct AllState {
    std::size_t pending = 0;
    std::exception_ptr firstError;
    Completer<void> done;
};

template <class T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<AllState> all, std::optional<Stored<T>>* slot) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            slot->emplace();
        } else {
            slot->emplace(co_await task);
        }
    } catch (...) {
        if (!all->firstError) all->firstError = std::current_exception();
    }
    if (--all->pending == 0) all->done.complete();
}
}  // namespace async_detail

// Waits until every task has settled; then fails with the failure that came first, or gives all results in order.
template <class T>
QCoro::Task<std::conditional_t<std::is_void_v<T>, void, std::vector<T>>> whenAll(std::vector<QCoro::Task<T>> tasks) {
    auto all = std::make_shared<async_detail::AllState>();
    std::vector<std::optional<async_detail::Stored<T>>> results(tasks.size());
    all->pending = tasks.size();
    if (tasks.empty()) all->done.complete();
    for (std::size_t i = 0; i < tasks.size(); ++i) async_detail::settle(std::move(tasks[i]), all, &results[i]);
    co_await all->done.future();
    if (all->firstError) std::rethrow_exception(all->firstError);
    if constexpr (!std::is_void_v<T>) {
        std::vector<T> out;
        out.reserve(results.size());
        for (auto& r : results) out.push_back(std::move(*r));
        co_return out;
    }
}

// Fails with TimeoutError when `task` has not finished within `limit` on `clock`.
template <class T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, Clock& clock) {
    Completer<T> race;
    std::unique_ptr<Timer> timer = clock.createTimer();
    timer->start(limit, false, [race]() mutable { race.fail(TimeoutError()); });
    forwardTo(std::move(task), race);
    if constexpr (std::is_void_v<T>) {
        co_await race.future();
    } else {
        co_return co_await race.future();
    }
}

// Starts a task that nobody awaits; its failure is dropped on purpose (background work fails silently).
template <class T>
void detach(QCoro::Task<T> task) {
    [](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
        }
    }(std::move(task));
}
