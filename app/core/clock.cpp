/*
 * Provides the real clock: wall time from std::chrono's system_clock in microseconds, and timers
 * backed by one heap QTimer per Timer object. sleepFor completes a Completer from a single-shot
 * timer. Clock::system hands out one function-local static instance.
 */
#include "core/clock.h"

#include "core/async.h"

#include <QTimer>

namespace {

class QtTimer final : public Timer {
public:
    QtTimer() : _timer(new QTimer) {
        // PreciseTimer asks Qt to keep the requested interval instead of coarsening it.
        _timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(_timer, &QTimer::timeout, [this] {
            // Copy first: the callback may restart or destroy this timer.
            auto callback = _callback;
            if (callback) callback();
        });
    }
    // The owner may drop its timer from inside the timer's own callback, so the QTimer goes later.
    ~QtTimer() override {
        _timer->stop();
        // Disconnecting drops the lambda that captures this, so no later timeout reaches the
        // destroyed wrapper.
        QObject::disconnect(_timer, nullptr, nullptr, nullptr);
        _timer->deleteLater();
    }
    void start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout) override {
        _callback = std::move(onTimeout);
        _timer->setSingleShot(!repeating);
        _timer->start(interval);
    }
    void stop() override { _timer->stop(); }
    bool isActive() const override { return _timer->isActive(); }

private:
    QTimer* _timer;
    std::function<void()> _callback;
};

class SystemClock final : public Clock {
public:
    std::int64_t nowMicros() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(); }
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

QCoro::Task<> sleepFor(Clock& clock, std::chrono::milliseconds delay) {
    Completer<void> done;
    std::unique_ptr<Timer> timer = clock.createTimer();
    // The timer lives in this frame until done completes, so it is destroyed only after it has
    // fired, and being single-shot it fires once.
    timer->start(delay, false, [done]() mutable { done.complete(); });
    co_await done.future();
}
