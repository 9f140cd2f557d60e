// The first join of a process through a real forwarding unit, watched from the event loop: the longest time the
// loop could not run while the media engine started and the call came up. A frame is 16 ms; the join must not
// hold the loop longer than that.

#include "mediasoup_signalling.h"
#include "support/await_task.h"
#include "support/loop_probe.h"
#include "unit_channel.h"
#include "voice/voice_client.h"
#include "voice/webrtc/media_engine.h"

#include "core/preferences.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include "support/qt_test.h"

#include <algorithm>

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
        QTest::qWait(600);
        const double idle = probe.stop().first;

        QElapsedTimer total;
        total.start();
        probe.start();
        awaitTask(client.join(QStringLiteral("room-first")));
        // The produce the join issued runs on: its negotiation is part of coming up.
        QTest::qWait(500);
        const auto [longest, longestCpu] = probe.stop();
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
