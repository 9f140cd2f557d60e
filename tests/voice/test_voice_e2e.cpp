// Voice clients in one channel through a real mediasoup forwarding unit on 127.0.0.1: each hears the other's tone at
// its frequency, muting silences it, and leaving reaches the other; with every producer announced twice, each still
// hears the other once, clean; and a stream that arrives before its section was negotiated is heard once it is.

#include "core/async.h"
#include "mediasoup_signalling.h"
#include "support/await_task.h"
#include "tone_meter.h"
#include "unit_channel.h"
#include "voice/voice_client.h"
#include "voice/webrtc/media_engine.h"

#include "core/preferences.h"

#include "tone_party.h"

#include <QPointer>
#include "support/qt_test.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Party = ToneParty;

constexpr double kToneA = 440;
constexpr double kToneB = 660;
constexpr double kToneC = 880;
constexpr int kWindow = ToneMeter::kRate / 4;

}  // namespace

class TestVoiceE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        Preferences::useFile(QString());
        _unit = std::make_unique<MediasoupSignalling>();
        awaitTask(_unit->start());
        QVERIFY(_unit->running());
    }
    void cleanupTestCase() { _unit.reset(); }

    void twoClientsHearEachOtherMuteAndLeave() {
        ToneMeter meter;
        Party a(*_unit, QStringLiteral("A"), kToneA, meter);
        Party b(*_unit, QStringLiteral("B"), kToneB, meter);

        awaitTask(a.client->join(QStringLiteral("room-1")));
        awaitTask(b.client->join(QStringLiteral("room-1")));

        // Each one consumes the other: A from the producer announced when B produced, B from the one present.
        QTRY_VERIFY_WITH_TIMEOUT(a.client->remoteStreams().contains(QStringLiteral("B")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(b.client->remoteStreams().contains(QStringLiteral("A")), 10000);
        QCOMPARE(a.client->remoteStreams().at(QStringLiteral("B"))->id(), QStringLiteral("remote-B"));
        QTRY_VERIFY_WITH_TIMEOUT(meter.received(QStringLiteral("B")) > 0 && meter.received(QStringLiteral("A")) > 0,
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(meter.received(QStringLiteral("B")) > std::uint64_t(ToneMeter::kRate), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(meter.received(QStringLiteral("A")) > std::uint64_t(ToneMeter::kRate), 15000);

        // A hears B's tone and not its own, and the other way round.
        const double bAtB = meter.amplitudeAt(QStringLiteral("B"), kToneB, kWindow);
        const double bAtA = meter.amplitudeAt(QStringLiteral("B"), kToneA, kWindow);
        const double aAtA = meter.amplitudeAt(QStringLiteral("A"), kToneA, kWindow);
        const double aAtB = meter.amplitudeAt(QStringLiteral("A"), kToneB, kWindow);
        qInfo("tone amplitudes: A hears %.3f at %g Hz, %.3f at %g Hz; B hears %.3f at %g Hz, %.3f at %g Hz", bAtB,
              kToneB, bAtA, kToneA, aAtA, kToneA, aAtB, kToneB);
        QVERIFY2(bAtB > 0.1, "A does not hear B's tone");
        QVERIFY(bAtB > 20 * bAtA);
        QVERIFY2(aAtA > 0.1, "B does not hear A's tone");
        QVERIFY(aAtA > 20 * aAtB);

        // B mutes: A's side goes quiet, B still hears A.
        b.client->toggleMute();
        QVERIFY(b.client->muted());
        QTest::qWait(1200);
        const double mutedLevel = meter.level(QStringLiteral("B"), kWindow);
        qInfo("level A hears from muted B: %.5f", mutedLevel);
        QVERIFY(meter.amplitudeAt(QStringLiteral("B"), kToneB, kWindow) < 0.01);
        QVERIFY(meter.amplitudeAt(QStringLiteral("A"), kToneA, kWindow) > 0.1);
        b.client->toggleMute();
        QTRY_VERIFY_WITH_TIMEOUT(meter.amplitudeAt(QStringLiteral("B"), kToneB, kWindow) > 0.1, 5000);

        // B leaves: A is told and forgets B's stream; B's microphone is released.
        awaitTask(b.client->leave());
        QTRY_VERIFY_WITH_TIMEOUT(a.channel.events.contains(QStringLiteral("VOICE_PEER_LEFT")), 5000);
        QVERIFY(!a.client->remoteStreams().contains(QStringLiteral("B")));
        QVERIFY(b.client->localStream()->getAudioTracks().front()->ended());

        awaitTask(a.client->leave());
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
    }

    // Each participant is received by one consumer and heard once, as a clean tone (two copies of one stream
    // interleaved in the tap are no clean sine).
    void producersAnnouncedTwiceAreHeardOnce() {
        ToneMeter meter;
        Party a(*_unit, QStringLiteral("A2"), kToneA, meter);
        Party b(*_unit, QStringLiteral("B2"), kToneB, meter);
        a.channel.repeatProducers = true;
        b.channel.repeatProducers = true;
        awaitTask(a.client->join(QStringLiteral("room-2")));
        awaitTask(b.client->join(QStringLiteral("room-2")));
        QTRY_VERIFY_WITH_TIMEOUT(a.channel.events.count(QStringLiteral("VOICE_NEW_PRODUCER")) >= 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(b.channel.events.count(QStringLiteral("VOICE_NEW_PRODUCER")) >= 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(meter.received(QStringLiteral("A2")) > std::uint64_t(ToneMeter::kRate) &&
                                     meter.received(QStringLiteral("B2")) > std::uint64_t(ToneMeter::kRate),
                                 15000);

        for (const QString& device : {QStringLiteral("A2"), QStringLiteral("B2")}) {
            const Json stats = awaitTask(_unit->stats(device));
            QCOMPARE(stats.value("consumers", Json::array()).size(), std::size_t(1));
        }
        struct Heard {
            QString peer;
            double tone;
        };
        for (const Heard& heard : {Heard{QStringLiteral("B2"), kToneB}, Heard{QStringLiteral("A2"), kToneA}}) {
            const double amplitude = meter.amplitudeAt(heard.peer, heard.tone, kWindow);
            const double level = meter.level(heard.peer, kWindow);
            qInfo("%s: tone %.3f, level %.3f", qPrintable(heard.peer), amplitude, level);
            QVERIFY2(amplitude > 0.1, "the tone is not heard");
            // A clean sine's level is its amplitude over the square root of two; a garbled one's is not.
            QVERIFY(std::abs(level - amplitude / std::sqrt(2.0)) < 0.2 * level);
        }
        awaitTask(b.client->leave());
        awaitTask(a.client->leave());
    }

    // The unit sends a consumer's stream as soon as it has made it, so a listener whose receiving transport is
    // already connected gets the stream (its RTP and sender reports) before it has negotiated the stream's section.
    // Here the unit's answer to the listener's consume is held until the unit has sent two seconds of it: once
    // negotiated, the newcomer is heard, as itself, and the one heard before still is.
    void aStreamAheadOfItsSectionIsHeardOnceNegotiated() {
        ToneMeter heardByA;
        ToneMeter heardByB;
        ToneMeter heardByC;
        Party a(*_unit, QStringLiteral("A3"), kToneA, heardByA);
        Party b(*_unit, QStringLiteral("B3"), kToneB, heardByB);
        Party c(*_unit, QStringLiteral("C3"), kToneC, heardByC);
        awaitTask(a.client->join(QStringLiteral("room-3")));
        awaitTask(b.client->join(QStringLiteral("room-3")));
        QTRY_VERIFY_WITH_TIMEOUT(heardByA.amplitudeAt(QStringLiteral("B3"), kToneB, kWindow) > 0.1, 15000);

        a.channel.holdRepliesTo = QStringLiteral("VOICE_CONSUME");
        awaitTask(c.client->join(QStringLiteral("room-3")));
        QTRY_COMPARE_WITH_TIMEOUT(a.channel.heldReplies(), 1, 10000);
        // Packets of each of A's consumers the unit has sent so far, the fewest.
        const auto fewestSentToA = [this] {
            const Json stats = awaitTask(_unit->stats(QStringLiteral("A3")));
            const Json consumers = stats.value("consumers", Json::array());
            if (consumers.size() != 2) return std::int64_t(0);
            std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
            for (const Json& consumer : consumers) {
                std::int64_t sent = 0;
                for (const Json& entry : consumer.value("stats", Json::array()))
                    if (entry.value("type", std::string()) == "outbound-rtp")
                        sent = entry.value("packetCount", std::int64_t(0));
                fewest = std::min(fewest, sent);
            }
            return fewest;
        };
        // Opus at 20 ms a packet: two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(fewestSentToA() >= 100, 20000);
        QVERIFY(!a.client->remoteStreams().contains(QStringLiteral("C3")));
        a.channel.releaseHeld();

        QTRY_VERIFY_WITH_TIMEOUT(heardByA.received(QStringLiteral("C3")) > std::uint64_t(ToneMeter::kRate), 15000);
        const double cAtC = heardByA.amplitudeAt(QStringLiteral("C3"), kToneC, kWindow);
        const double bAtB = heardByA.amplitudeAt(QStringLiteral("B3"), kToneB, kWindow);
        const double bAtC = heardByA.amplitudeAt(QStringLiteral("B3"), kToneC, kWindow);
        qInfo("A hears C at %.3f, B at %.3f, C's tone in B's stream at %.3f", cAtC, bAtB, bAtC);
        QVERIFY2(cAtC > 0.1, "A does not hear C");
        QVERIFY2(bAtB > 0.1, "A no longer hears B");
        QVERIFY2(bAtC < 0.01, "C is heard as B");
        awaitTask(c.client->leave());
        awaitTask(b.client->leave());
        awaitTask(a.client->leave());
    }

private:
    std::unique_ptr<MediasoupSignalling> _unit;
};

QTEST_GUILESS_MAIN(TestVoiceE2e)
#include "test_voice_e2e.moc"
