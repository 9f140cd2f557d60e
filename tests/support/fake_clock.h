#pragma once
// Virtual time for tests: timers fire only when the test advances the clock, in due order, with nowMicros() set to
// each timer's due time as it fires.

#include "core/clock.h"

#include <cstdint>
#include <map>
#include <memory>

class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t startMicros = 1'700'000'000'000'000);
    ~FakeClock() override;

    std::int64_t nowMicros() const override { return _now; }
    std::unique_ptr<Timer> createTimer() override;

    // Moves time forward, firing every timer that falls due on the way (also timers started by those callbacks).
    void advance(std::chrono::milliseconds by);
    void advanceMicros(std::int64_t by);
    // Sets the wall clock without firing anything (time may also stand still for same-microsecond tests).
    void setNowMicros(std::int64_t now) { _now = now; }
    // Number of timers now running.
    int activeTimers() const;
    // Due time of the earliest running timer, in microseconds from now; -1 when none runs.
    std::int64_t nextDueInMicros() const;

    struct Entry;

private:
    friend class FakeTimer;
    std::int64_t _now;
    std::uint64_t _sequence = 0;
    std::shared_ptr<std::map<std::uint64_t, Entry*>> _timers;
};
