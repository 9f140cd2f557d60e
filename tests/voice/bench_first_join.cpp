// Benchmark, run by hand (not a CTest suite): the first join of a process through a real forwarding unit, watched
// from the event loop: the longest time the loop could not run while the media engine started and the call came up
// (a frame is 16 ms; a start of the media engine on this thread would hold it for hundreds), then what the client in
// the call costs this process. Figures only: it fails when the join does not come up.
//
//   build/tests/voice/bench_first_join
//
// With QALMORA_BLOCK_STACKS set, the UI thread's stacks during the longest block are printed as well.

#include "mediasoup_signalling.h"
#include "support/await_task.h"
#include "support/block_sampler.h"
#include "support/loop_probe.h"
#include "unit_channel.h"
#include "voice/voice_client.h"
#include "voice/webrtc/media_engine.h"

#include "core/preferences.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include "support/qt_test.h"

#include <sys/resource.h>

namespace {
// Runs the event loop for `ms` of wall time. (QTest::qWait sleeps 10 ms between its passes over the events, which a
// probe of the loop would take for a block of the join.)
void runLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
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
        LoopProbe probe;
        probe.start();
        runLoopFor(600);
        const double idle = probe.stop().first;

        std::unique_ptr<BlockSampler> sampler;
        if (qEnvironmentVariableIsSet("QALMORA_BLOCK_STACKS")) {
            sampler = std::make_unique<BlockSampler>();
            sampler->start();
        }
        QElapsedTimer total;
        total.start();
        probe.start();
        awaitTask(client.join(QStringLiteral("room-first")));
        // The produce the join issued runs on: its negotiation is part of coming up.
        runLoopFor(500);
        const auto [longest, longestCpu] = probe.stop();
        if (sampler) {
            sampler->stop();
            const auto [from, to] = probe.longestSpanNs();
            qInfo("stacks of the longest block:");
            sampler->report(from, to);
        }
        qInfo(
            "first join: %lld ms in all; longest turn of the event loop %.1f ms (%.1f ms of its own work); "
            "idle loop: %.1f ms",
            total.elapsed(), longest, longestCpu, idle);
        QVERIFY(client.localStream());

        // The call in its steady state: this process's CPU time per second of wall time.
        const double cpu0 = processCpuSeconds();
        QElapsedTimer steady;
        steady.start();
        runLoopFor(2000);
        qInfo("in the call: %.1f %% of a core", 100 * (processCpuSeconds() - cpu0) / (double(steady.elapsed()) / 1e3));
        awaitTask(client.leave());
    }
};

QTEST_GUILESS_MAIN(BenchFirstJoin)
#include "bench_first_join.moc"
