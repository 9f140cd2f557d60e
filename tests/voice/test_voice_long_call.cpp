// A call that lasts longer than the forwarding unit's ICE consent timeout. The unit here gives a client up when
// its consent has not been refreshed for 10 s (the shortest its worker takes); two clients talk through it for three
// times that, and at the end each still hears the other's tone, in sound that arrived after the third timeout.

#include "core/preferences.h"
#include "mediasoup_signalling.h"
#include "support/await_task.h"
#include "tone_meter.h"
#include "tone_party.h"
#include "voice/sfu/web_rtc_transport.h"

#include "support/qt_test.h"

namespace {

constexpr int kConsentTimeoutSeconds = 10;
constexpr double kToneA = 440;
constexpr double kToneB = 660;
constexpr int kWindow = ToneMeter::kRate / 4;

bool hears(const ToneMeter& meter, const QString& peer, double hz) {
    return meter.amplitudeAt(peer, hz, kWindow) > 0.1;
}

}  // namespace

class TestVoiceLongCall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        Preferences::useFile(QString());
        MediasoupSignalling::Options options = MediasoupSignalling::defaultOptions();
        options.iceConsentTimeoutSec = kConsentTimeoutSeconds;
        _unit = std::make_unique<MediasoupSignalling>(options);
        awaitTask(_unit->start());
        QVERIFY(_unit->running());
    }
    void cleanupTestCase() { _unit.reset(); }

    void soundOutlastsTheConsentTimeout() {
        ToneMeter meter;
        ToneParty a(*_unit, QStringLiteral("A"), kToneA, meter);
        ToneParty b(*_unit, QStringLiteral("B"), kToneB, meter);
        awaitTask(a.client->join(QStringLiteral("long-room")));
        awaitTask(b.client->join(QStringLiteral("long-room")));
        QTRY_VERIFY_WITH_TIMEOUT(hears(meter, QStringLiteral("B"), kToneB), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(hears(meter, QStringLiteral("A"), kToneA), 30000);

        // Three timeouts' worth of sound reaches each side's playout. A transport the unit gave up carries nothing
        // more, so the count stops short of it; the sound measured below is the latest of it.
        const std::uint64_t span = std::uint64_t(3 * kConsentTimeoutSeconds) * ToneMeter::kRate;
        const std::uint64_t startB = meter.received(QStringLiteral("B"));
        const std::uint64_t startA = meter.received(QStringLiteral("A"));
        const bool lasted = QTest::qWaitFor(
            [&] {
                return meter.received(QStringLiteral("B")) >= startB + span &&
                       meter.received(QStringLiteral("A")) >= startA + span;
            },
            3 * 3 * kConsentTimeoutSeconds * 1000);
        qInfo("sound received since both heard: from B %.1f s, from A %.1f s",
              double(meter.received(QStringLiteral("B")) - startB) / ToneMeter::kRate,
              double(meter.received(QStringLiteral("A")) - startA) / ToneMeter::kRate);
        QVERIFY2(lasted, "the sound stopped before three consent timeouts had passed");
        qInfo("at the end: A hears B's tone at %.3f, B hears A's at %.3f",
              meter.amplitudeAt(QStringLiteral("B"), kToneB, kWindow),
              meter.amplitudeAt(QStringLiteral("A"), kToneA, kWindow));
        QVERIFY2(hears(meter, QStringLiteral("B"), kToneB), "A no longer hears B");
        QVERIFY2(hears(meter, QStringLiteral("A"), kToneA), "B no longer hears A");
        // Every transport is still up, and none was reported lost.
        for (const auto* party : {&a, &b}) {
            for (const auto& transport : {party->client->sendTransport(), party->client->recvTransport()}) {
                QCOMPARE(transport->connectionState(), QStringLiteral("connected"));
                const auto* media = dynamic_cast<const sfu::WebRtcTransport*>(transport.get());
                QVERIFY(media && media->refreshesConsent());
            }
            QVERIFY(!party->client->lost());
        }
        awaitTask(b.client->leave());
        awaitTask(a.client->leave());
    }

private:
    std::unique_ptr<MediasoupSignalling> _unit;
};

QTEST_GUILESS_MAIN(TestVoiceLongCall)
#include "test_voice_long_call.moc"
