#pragma once
// For the benchmarks: what the UI thread was doing while its event loop was held. A watchdog thread notices when
// the loop has not turned for longer than the threshold and from then on samples the UI thread's stack every half
// millisecond (a signal to the thread, whose handler takes a backtrace) until the loop turns again. `report` prints
// the samples taken in a span, e.g. the longest block a LoopProbe saw, with symbol names where the libraries export
// them. Linux only, one sampler at a time; a diagnostic, not a test: taking a backtrace in a signal handler is not
// strictly async-signal-safe.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

class BlockSampler {
public:
    static qint64 nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    explicit BlockSampler(std::chrono::microseconds threshold = std::chrono::milliseconds(4))
        : _thresholdNs(std::chrono::duration_cast<std::chrono::nanoseconds>(threshold).count()) {
        _beat.setInterval(1);
        QObject::connect(&_beat, &QTimer::timeout, [this] { _lastBeatNs.store(nowNs()); });
    }
    ~BlockSampler() { stop(); }
    BlockSampler(const BlockSampler&) = delete;
    BlockSampler& operator=(const BlockSampler&) = delete;

    // On the UI thread.
    void start() {
        stop();
        // The first backtrace loads the unwinder (a dlopen, which allocates); taken in the handler, it could wait for
        // the allocator's lock that the interrupted thread holds, for ever. Loaded here, outside any handler.
        void* warm[2];
        backtrace(warm, 2);
        instance() = this;
        _taken.store(0);
        _ui = pthread_self();
        struct sigaction action {};
        action.sa_handler = &BlockSampler::onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &action, nullptr);
        _lastBeatNs.store(nowNs());
        _beat.start();
        _running.store(true);
        _watchdog = std::thread([this] { watch(); });
    }
    void stop() {
        if (!_running.exchange(false)) return;
        _watchdog.join();
        _beat.stop();
    }

    // The samples taken between two steady-clock times (nanoseconds), oldest first.
    void report(qint64 fromNs, qint64 toNs) const {
        const int n = std::min(_taken.load(), kMaxSamples);
        for (int i = 0; i < n; ++i) {
            const Sample& s = _samples[i];
            if (s.atNs < fromNs || s.atNs > toNs) continue;
            char** names = backtrace_symbols(s.frames, s.depth);
            QStringList frames;
            // The first frames are the handler's own.
            for (int k = 2; k < std::min(s.depth, 16); ++k) {
                const QString name = QString::fromLocal8Bit(names[k]).section(u'(', 1).section(u'+', 0, 0);
                frames << (name.isEmpty() ? QStringLiteral("?") : name);
            }
            std::free(names);
            qInfo("  stack at %+7.2f ms: %s", double(s.atNs - fromNs) / 1e6,
                  qPrintable(frames.join(QStringLiteral(" < "))));
        }
    }

private:
    static constexpr int kMaxSamples = 2000;
    static constexpr int kMaxDepth = 48;
    struct Sample {
        qint64 atNs;
        int depth;
        void* frames[kMaxDepth];
    };

    static BlockSampler*& instance() {
        static BlockSampler* current = nullptr;
        return current;
    }

    static void onSignal(int) {
        BlockSampler* self = instance();
        if (!self) return;
        const int i = self->_taken.load();
        if (i >= kMaxSamples) return;
        Sample& s = self->_samples[i];
        s.depth = backtrace(s.frames, kMaxDepth);
        s.atNs = nowNs();
        self->_taken.store(i + 1);
    }

    void watch() {
        // Ahead of the work it watches, where the system allows it; else as it is.
        sched_param priority{};
        priority.sched_priority = 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
        while (_running.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            if (nowNs() - _lastBeatNs.load() > _thresholdNs) pthread_kill(_ui, SIGUSR2);
        }
    }

    const qint64 _thresholdNs;
    QTimer _beat;
    std::atomic<qint64> _lastBeatNs{0};
    std::atomic<bool> _running{false};
    std::atomic<int> _taken{0};
    pthread_t _ui{};
    std::thread _watchdog;
    std::unique_ptr<Sample[]> _samples = std::make_unique<Sample[]>(kMaxSamples);
};
