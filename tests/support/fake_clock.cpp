/*
 * Virtual-time timers: each FakeTimer holds its own Entry and, once started, registers a pointer
 * to it in the clock's shared map under its id, and advanceMicros scans that map to fire due
 * entries one at a time. The clock owns the map while timers hold only a weak_ptr, so a timer
 * outliving its clock skips the erase. Timer ids and firing order both draw on the one _sequence
 * counter.
 */
#include "support/fake_clock.h"

#include <limits>

struct FakeClock::Entry {
    std::int64_t due = 0;
    std::int64_t interval = 0;
    bool repeating = false;
    bool active = false;
    // Tie-breaker for equal due times: the _sequence value at the last start or reschedule, so the
    // earlier one fires first.
    std::uint64_t order = 0;
    std::function<void()> callback;
};

class FakeTimer final : public Timer {
public:
    FakeTimer(FakeClock& clock, std::uint64_t id) : _clock(clock), _timers(clock._timers), _id(id) {}
    ~FakeTimer() override {
        if (auto timers = _timers.lock()) timers->erase(_id);
    }
    void start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout) override {
        // Milliseconds become the clock's microseconds: 10 ms gives interval 10000 and due _now +
        // 10000.
        _entry.interval = interval.count() * 1000;
        _entry.due = _clock._now + _entry.interval;
        _entry.repeating = repeating;
        _entry.callback = std::move(onTimeout);
        _entry.order = ++_clock._sequence;
        _entry.active = true;
        if (auto timers = _timers.lock()) (*timers)[_id] = &_entry;
    }
    void stop() override { _entry.active = false; }
    bool isActive() const override { return _entry.active; }

private:
    FakeClock& _clock;
    std::weak_ptr<std::map<std::uint64_t, FakeClock::Entry*>> _timers;
    std::uint64_t _id;
    FakeClock::Entry _entry;
};

FakeClock::FakeClock(std::int64_t startMicros)
    : _now(startMicros), _timers(std::make_shared<std::map<std::uint64_t, Entry*>>()) {}

FakeClock::~FakeClock() = default;

std::unique_ptr<Timer> FakeClock::createTimer() {
    return std::make_unique<FakeTimer>(*this, ++_sequence);
}

void FakeClock::advance(std::chrono::milliseconds by) {
    advanceMicros(by.count() * 1000);
}

void FakeClock::advanceMicros(std::int64_t by) {
    const std::int64_t target = _now + by;
    for (;;) {
        std::uint64_t nextId = 0;
        Entry* next = nullptr;
        for (auto& [id, entry] : *_timers) {
            if (!entry->active || entry->due > target) continue;
            // Earliest due wins, then lowest order; rescanning each round lets timers started by a
            // callback fire within the same advance.
            if (!next || entry->due < next->due || (entry->due == next->due && entry->order < next->order)) {
                next = entry;
                nextId = id;
            }
        }
        if (!next) break;
        _now = next->due;
        if (next->repeating) {
            // At least 1 µs, so a zero interval cannot refire at one instant forever. A repeating
            // 10 ms timer advanced by 25 ms fires at +10 and +20 ms, then _now lands on +25 ms.
            next->due += std::max<std::int64_t>(next->interval, 1);
            next->order = ++_sequence;
        } else {
            next->active = false;
        }
        // The callback may stop, restart or destroy its own timer; it owns a copy of what it runs.
        auto callback = next->callback;
        (void)nextId;
        if (callback) callback();
    }
    _now = target;
}

int FakeClock::activeTimers() const {
    int n = 0;
    for (auto& [id, entry] : *_timers) n += entry->active ? 1 : 0;
    return n;
}

std::int64_t FakeClock::nextDueInMicros() const {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (auto& [id, entry] : *_timers)
        if (entry->active) best = std::min(best, entry->due);
    return best == std::numeric_limits<std::int64_t>::max() ? -1 : best - _now;
}
