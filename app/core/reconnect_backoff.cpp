/*
 * One clock timer holds the waiting attempt; each loss doubles _wait: 1s, 2s, 4s, up to 30s.
 */
#include "core/reconnect_backoff.h"

#include <algorithm>

ReconnectBackoff::ReconnectBackoff(Clock& clock) : _timer(clock.createTimer()) {}

void ReconnectBackoff::lost(std::function<void()> attempt) {
    if (!_timer->isActive()) _timer->start(_wait, false, std::move(attempt));
    _wait = std::clamp(_wait * 2, kInitial, kMax);
}
