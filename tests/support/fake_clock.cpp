#include "support/fake_clock.h"

#include <limits>

struct FakeClock::Entry {
    std::int64_t due = 0;
    std::int64_t interval = 0;
    bool repeating = false;
    bool active = false;
    std::uint64_t order = 0;
    std::function<void()> callback;
};

class FakeTimer final : public Timer {
public:
    FakeTimer(FakeClock& clock, std::uint64_t id) : clock_(clock), timers_(clock.timers_), id_(id) {}
    ~FakeTimer() override {
        if (auto timers = timers_.lock()) timers->erase(id_);
    }
    void start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout) override {
        entry_.interval = interval.count() * 1000;
        entry_.due = clock_.now_ + entry_.interval;
        entry_.repeating = repeating;
        entry_.callback = std::move(onTimeout);
        entry_.order = ++clock_.sequence_;
        entry_.active = true;
        if (auto timers = timers_.lock()) (*timers)[id_] = &entry_;
    }
    void stop() override { entry_.active = false; }
    bool isActive() const override { return entry_.active; }

private:
    FakeClock& clock_;
    std::weak_ptr<std::map<std::uint64_t, FakeClock::Entry*>> timers_;
    std::uint64_t id_;
    FakeClock::Entry entry_;
};

FakeClock::FakeClock(std::int64_t startMicros)
    : now_(startMicros), timers_(std::make_shared<std::map<std::uint64_t, Entry*>>()) {}

FakeClock::~FakeClock() = default;

std::unique_ptr<Timer> FakeClock::createTimer() {
    return std::make_unique<FakeTimer>(*this, ++sequence_);
}

void FakeClock::advance(std::chrono::milliseconds by) {
    advanceMicros(by.count() * 1000);
}

void FakeClock::advanceMicros(std::int64_t by) {
    const std::int64_t target = now_ + by;
    for (;;) {
        std::uint64_t nextId = 0;
        Entry* next = nullptr;
        for (auto& [id, entry] : *timers_) {
            if (!entry->active || entry->due > target) continue;
            if (!next || entry->due < next->due || (entry->due == next->due && entry->order < next->order)) {
                next = entry;
                nextId = id;
            }
        }
        if (!next) break;
        now_ = next->due;
        if (next->repeating) {
            next->due += std::max<std::int64_t>(next->interval, 1);
            next->order = ++sequence_;
        } else {
            next->active = false;
        }
        // The callback may stop, restart or destroy its own timer; it owns a copy of what it runs.
        auto callback = next->callback;
        (void)nextId;
        if (callback) callback();
    }
    now_ = target;
}

int FakeClock::activeTimers() const {
    int n = 0;
    for (auto& [id, entry] : *timers_) n += entry->active ? 1 : 0;
    return n;
}

std::int64_t FakeClock::nextDueInMicros() const {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (auto& [id, entry] : *timers_)
        if (entry->active) best = std::min(best, entry->due);
    return best == std::numeric_limits<std::int64_t>::max() ? -1 : best - now_;
}
