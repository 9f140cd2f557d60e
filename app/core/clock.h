#pragma once
// Time as the client sees it: a microsecond wall clock and single-shot or repeating timers, behind one interface so
// that back-off, heartbeat, debounce and time-out logic runs in virtual time under test.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class Timer {
public:
    virtual ~Timer() = default;
    // Starts (or restarts) the timer; `onTimeout` runs on the event loop each time it fires.
    virtual void start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since the Unix epoch.
    virtual std::int64_t nowMicros() const = 0;
    virtual std::unique_ptr<Timer> createTimer() = 0;

    // The real clock and QTimer-based timers.
    static Clock& system();
};

// Completes after `delay` on `clock`'s timers.
QCoro::Task<> sleepFor(Clock& clock, std::chrono::milliseconds delay);
