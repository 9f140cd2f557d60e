// The first join of a process through a real forwarding unit, watched from the event loop: the longest time the
// loop could not run while the media engine started and the call came up. A frame is 16 ms; the join must not
// hold the loop longer than that.

#include "mediasoup_signalling.h"
#include "support/await_task.h"
#include "voice/voice_client.h"
#include "voice/webrtc/media_engine.h"

#include "core/preferences.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include "support/qt_test.h"

#include <algorithm>

#include <time.h>

namespace {

// The voice path of the gateway in one process, as the unit sees one device.
class UnitChannel : public QObject, public VoiceSignalChannel {
public:
    UnitChannel(MediasoupSignalling& unit, QString deviceId) : unit_(unit), deviceId_(std::move(deviceId)) {
        connect(&unit_, &VoiceSignalling::event, this, [this](QString device, QString type, Json data) {
            if (device != deviceId_) return;
            for (auto& [t, h] : handlers_)
                if (t == type) h(data);
        });
    }
    void on(const QString& type, Handler handler) override { handlers_.emplace_back(type, std::move(handler)); }
    void send(const QString& type, Json) override {
        if (type == QLatin1String("VOICE_LEAVE")) unit_.leave(deviceId_);
    }
    QCoro::Task<Json> request(QString type, Json data) override {
        co_return co_await unit_.request(deviceId_, QStringLiteral("user-") + deviceId_, type, std::move(data));
    }

private:
    MediasoupSignalling& unit_;
    QString deviceId_;
    std::vector<std::pair<QString, Handler>> handlers_;
};

qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Measures the longest gap between two turns of the event loop while it exists: in wall time (what a user sees,
// including the time the machine gave to other processes) and in this thread's own processor time (the work done
// in one turn).
class LoopWatch {
public:
    LoopWatch() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed(), cpu = threadCpuNs();
            longestNs_ = std::max(longestNs_, now - lastNs_);
            longestCpuNs_ = std::max(longestCpuNs_, cpu - lastCpuNs_);
            lastNs_ = now;
            lastCpuNs_ = cpu;
        });
        clock_.start();
        lastCpuNs_ = threadCpuNs();
        timer_.start();
    }
    double longestMs() const { return longestNs_ / 1e6; }
    double longestCpuMs() const { return longestCpuNs_ / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
    qint64 lastCpuNs_ = 0;
    qint64 longestCpuNs_ = 0;
};

}  // namespace

class BenchFirstJoin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstJoinKeepsTheLoopRunning() {
        Preferences::useFile(QString());
        // A first run on this machine: GStreamer finds no plugin registry and builds it while it starts.
        QTemporaryDir registry;
        QVERIFY(registry.isValid());
        qputenv("GST_REGISTRY", registry.filePath(QStringLiteral("registry.bin")).toLocal8Bit());
        MediasoupSignalling unit;
        awaitTask(unit.start());

        // What a user's first join goes through, except for the microphone: a generated tone in its place.
        webrtc::MediaEngine engine;
        engine.setSourceFactory([](const webrtc::MicRequest&) { return webrtc::MediaEngine::toneSource(440); });
        engine.setSinkFactory([](const QString&) { return gst_element_factory_make("fakesink", nullptr); });
        UnitChannel channel(unit, QStringLiteral("first"));
        VoiceClient client(channel, VoiceMedia{&engine, {}});

        // The same loop with nothing to do: what the machine itself costs it (other processes, the scheduler).
        double idle = 0;
        {
            LoopWatch watch;
            QTest::qWait(600);
            idle = watch.longestMs();
        }

        QElapsedTimer total;
        total.start();
        double longest = 0, longestCpu = 0;
        {
            LoopWatch watch;
            awaitTask(client.join(QStringLiteral("room-first")));
            // The produce the join issued runs on: its negotiation is part of coming up.
            QTest::qWait(500);
            longest = watch.longestMs();
            longestCpu = watch.longestCpuMs();
        }
        qInfo(
            "first join: %lld ms in all; longest turn of the event loop %.1f ms (%.1f ms of its own work); "
            "idle loop: %.1f ms",
            total.elapsed(), longest, longestCpu, idle);
        awaitTask(client.leave());
        // No turn does more than a frame's work. In wall time a loaded machine adds its own share (the idle loop
        // shows it); a start of the media engine on this thread holds the loop for hundreds of milliseconds.
        QVERIFY2(longestCpu <= 16.0, qPrintable(QStringLiteral("one turn worked %1 ms").arg(longestCpu)));
        QVERIFY2(longest <= 16.0 + std::max(idle, 32.0),
                 qPrintable(QStringLiteral("the event loop was held %1 ms").arg(longest)));
    }
};

QTEST_GUILESS_MAIN(BenchFirstJoin)
#include "bench_first_join.moc"
