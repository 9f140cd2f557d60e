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
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        _maxGapMs = _maxCpuMs = 0;
        _since.start();
        _cpuSince = threadCpuMs();
        _timer.start();
    }
    // Where the longest gap lay, in steady-clock nanoseconds (for BlockSampler::report).
    std::pair<qint64, qint64> longestSpanNs() const { return {_longestFromNs, _longestToNs}; }
    // The longest gap since `start`: wall milliseconds, CPU milliseconds.
    std::pair<double, double> stop() {
        tick();
        _timer.stop();
        return {_maxGapMs, _maxCpuMs};
    }

private:
    void tick() {
        const double cpu = threadCpuMs();
        const double gapMs = _since.nsecsElapsed() / 1e6;
        if (gapMs > _maxGapMs) {
            _longestToNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
            _longestFromNs = _longestToNs - qint64(gapMs * 1e6);
            _maxGapMs = gapMs;
        }
        _maxCpuMs = std::max(_maxCpuMs, cpu - _cpuSince);
        _since.restart();
        _cpuSince = cpu;
    }
    QTimer _timer;
    QElapsedTimer _since;
    double _cpuSince = 0;
    double _maxGapMs = 0;
    double _maxCpuMs = 0;
    qint64 _longestFromNs = 0;
    qint64 _longestToNs = 0;
};
