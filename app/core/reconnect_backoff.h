#pragma once
// When a lost connection is tried again: the first wait is one second, every loss reported after it doubles the
// wait for the next one, up to thirty seconds, and an accepted connection brings it back to one second. A loss
// reported while an attempt already waits doubles the next wait but leaves that attempt as it is (a socket may
// report one end twice: an error, then its close).

#include "core/clock.h"

#include <chrono>
#include <functional>
#include <memory>

class ReconnectBackoff {
public:
    static constexpr std::chrono::milliseconds kInitial{1000};
    static constexpr std::chrono::milliseconds kMax{30000};

    explicit ReconnectBackoff(Clock& clock);

    // A loss: `attempt` runs once the current wait is over, unless an attempt waits already.
    void lost(std::function<void()> attempt);
    // The connection was accepted: the next loss waits `kInitial` again.
    void accepted() { _wait = kInitial; }
    // The waiting attempt, if any, is dropped (a connect of its own, a close).
    void cancel() { _timer->stop(); }

    bool pending() const { return _timer->isActive(); }
    // The wait the next loss will start.
    std::chrono::milliseconds nextWait() const { return _wait; }

private:
    std::unique_ptr<Timer> _timer;
    std::chrono::milliseconds _wait = kInitial;
};
