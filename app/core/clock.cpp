#include "core/clock.h"

#include "core/async.h"

#include <QTimer>

namespace {

class QtTimer final : public Timer {
public:
    QtTimer() : timer_(new QTimer) {
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, [this] {
            // Copy first: the callback may restart or destroy this timer.
            auto callback = callback_;
            if (callback) callback();
        });
    }
    // The owner may drop its timer from inside the timer's own callback, so the QTimer goes later.
    ~QtTimer() override {
        timer_->stop();
        QObject::disconnect(timer_, nullptr, nullptr, nullptr);
        timer_->deleteLater();
    }
    void start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout) override {
        callback_ = std::move(onTimeout);
        timer_->setSingleShot(!repeating);
        timer_->start(interval);
    }
    void stop() override { timer_->stop(); }
    bool isActive() const override { return timer_->isActive(); }

private:
    QTimer* timer_;
    std::function<void()> callback_;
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
    timer->start(delay, false, [done]() mutable { done.complete(); });
    co_await done.future();
}
