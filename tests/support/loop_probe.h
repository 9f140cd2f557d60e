#pragma once
// For the benchmarks: the longest time the event loop went without a turn while the probe runs, measured by a 1 ms
// timer, in wall time and in this thread's CPU time (on a loaded machine a wall-time gap can be the scheduler's; a
// CPU-time gap is this thread's own work).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

class LoopProbe {
public:
    LoopProbe() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        maxGapMs_ = maxCpuMs_ = 0;
        since_.start();
        cpuSince_ = threadCpuMs();
        timer_.start();
    }
    // Where the longest gap lay, in steady-clock nanoseconds (for BlockSampler::report).
    std::pair<qint64, qint64> longestSpanNs() const { return {longestFromNs_, longestToNs_}; }
    // The longest gap since `start`: wall milliseconds, CPU milliseconds.
    std::pair<double, double> stop() {
        tick();
        timer_.stop();
        return {maxGapMs_, maxCpuMs_};
    }

private:
    void tick() {
        const double cpu = threadCpuMs();
        const double gapMs = since_.nsecsElapsed() / 1e6;
        if (gapMs > maxGapMs_) {
            longestToNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
            longestFromNs_ = longestToNs_ - qint64(gapMs * 1e6);
            maxGapMs_ = gapMs;
        }
        maxCpuMs_ = std::max(maxCpuMs_, cpu - cpuSince_);
        since_.restart();
        cpuSince_ = cpu;
    }
    QTimer timer_;
    QElapsedTimer since_;
    double cpuSince_ = 0;
    double maxGapMs_ = 0;
    double maxCpuMs_ = 0;
    qint64 longestFromNs_ = 0;
    qint64 longestToNs_ = 0;
};
