// The WebRTC engine on GStreamer: constraints, capture with a generated tone, tracks, and a sending transport
// negotiating through its events (no forwarding unit: its side is written from a made-up description).

#include "core/async.h"
#include "support/await_task.h"
#include "tone_meter.h"
#include "voice/sfu/device.h"
#include "voice/sfu/web_rtc_transport.h"
#include "voice/webrtc/media_engine.h"
#include "voice/webrtc/web_rtc_bin.h"

#include "support/qt_test.h"

#include <cmath>
#include <numbers>

namespace {

// Parses a JSON literal from the cases below.
Json parse(const char* text) {
    return json::parse(QByteArray(text));
}

// Every microphone request, whatever it asks for, gets a generated tone at `hz` in place of a real
// input.
void useTone(webrtc::MediaEngine& engine, double hz) {
    engine.setSourceFactory([hz](const webrtc::MicRequest&) { return webrtc::MediaEngine::toneSource(hz); });
}

// A tone engine and a device loaded with an Opus router, for the sending-transport cases.
struct Sender {
    // The device is loaded with router capabilities holding one stereo Opus codec at preferred
    // payload type 100.
    Sender() {
        useTone(engine, 440);
        device.load(parse(R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2,
            "preferredPayloadType":100}]})"));
    }
    webrtc::MediaEngine engine;
    // Declared after `engine` because it is built from it, and members are constructed in
    // declaration order.
    sfu::Device device{engine};
};

}  // namespace

class TestWebrtcEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function: each case must stop every track it opened, or this count
    // stays above zero.
    void cleanup() { QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0); }

    // `exact` and `ideal` are the expected device ids, empty when absent; rows with `valid` false
    // must make parseConstraints throw AppError.
    void constraints_data() {
        QTest::addColumn<QString>("constraints");
        QTest::addColumn<QString>("exact");
        QTest::addColumn<QString>("ideal");
        QTest::addColumn<bool>("valid");
        QTest::newRow("default input") << R"({"audio":true,"video":false})"
                                       << ""
                                       << "" << true;
        QTest::newRow("exact device") << R"({"audio":{"deviceId":{"exact":"abc"}},"video":false})"
                                      << "abc"
                                      << "" << true;
        QTest::newRow("ideal device") << R"({"audio":{"deviceId":{"ideal":"abc"}}})"
                                      << ""
                                      << "abc" << true;
        QTest::newRow("plain device id is a preference") << R"({"audio":{"deviceId":"abc"}})"
                                                         << ""
                                                         << "abc" << true;
        QTest::newRow("audio object without device") << R"({"audio":{}})"
                                                     << ""
                                                     << "" << true;
        // Constraints with audio off or missing are refused, and so are constraints that ask for
        // video.
        QTest::newRow("no audio") << R"({"audio":false})"
                                  << ""
                                  << "" << false;
        QTest::newRow("nothing") << R"({})"
                                 << ""
                                 << "" << false;
        QTest::newRow("video asked") << R"({"audio":true,"video":true})"
                                     << ""
                                     << "" << false;
        QTest::newRow("exact id not a text") << R"({"audio":{"deviceId":{"exact":5}}})"
                                             << ""
                                             << "" << false;
    }
    void constraints() {
        QFETCH(QString, constraints);
        QFETCH(QString, exact);
        QFETCH(QString, ideal);
        QFETCH(bool, valid);
        const Json c = json::parse(constraints.toUtf8());
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(AppError, webrtc::parseConstraints(c));
            return;
        }
        const webrtc::MicRequest r = webrtc::parseConstraints(c);
        // `value_or` cannot tell an absent exact id from an empty one, so the next check compares
        // presence on its own.
        QCOMPARE(r.exactDeviceId.value_or(QString()), exact);
        QCOMPARE(r.exactDeviceId.has_value(), !exact.isEmpty());
        QCOMPARE(r.idealDeviceId.value_or(QString()), ideal);
    }

    void toneCaptureAndItsTrack() {
        webrtc::MediaEngine engine;
        useTone(engine, 440);
        auto stream = awaitTask(engine.getUserMedia(parse(R"({"audio":true,"video":false})")));
        QCOMPARE(stream->getTracks().size(), std::size_t(1));
        QCOMPARE(stream->getAudioTracks().size(), std::size_t(1));
        const auto track = stream->getAudioTracks().front();
        QCOMPARE(track->kind(), QStringLiteral("audio"));
        // The tone track's label names its frequency, here 440.
        QVERIFY(track->label().contains("440"));
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 1);
        QVERIFY(track->enabled());
        track->setEnabled(false);
        QVERIFY(!track->enabled());
        track->setEnabled(true);
        track->stop();
        QVERIFY(track->ended());
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
        // A second stop leaves the count at zero, so stopping an ended track does not count it
        // again.
        track->stop();
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
    }

    void missingExactDeviceFails() {
        // The process engine looks the id up with the device monitor; no input carries this one.
        qunsetenv("QALMORA_TEST_TONE_HZ");
        webrtc::MediaEngine engine;
        try {
            awaitTask(engine.getUserMedia(parse(R"({"audio":{"deviceId":{"exact":"no-such-input"}},"video":false})")));
            QFAIL("a device that does not exist was opened");
        } catch (const AppError& e) {
            // The message starts with the error's name; QVERIFY2 prints the whole message if it
            // does not.
            QVERIFY2(e.message().startsWith("OverconstrainedError"), qPrintable(e.message()));
        }
    }

    // A device monitor that cannot start (no provider serves the class) fails the listing instead of listing nothing.
    void failedDeviceListingFails() {
        webrtc::MediaEngine engine;
        try {
            awaitTask(engine.enumerateAudioInputs(QStringLiteral("Audio/NoSuchClass")));
            QFAIL("a monitor without providers listed devices");
        } catch (const AppError& e) {
            QVERIFY2(e.message().startsWith("NotReadableError"), qPrintable(e.message()));
        }
    }

    void emptyStreamAndLoudspeaker() {
        webrtc::MediaEngine engine;
        // A local stream takes the id it is given and starts with no tracks.
        auto stream = engine.createLocalMediaStream(QStringLiteral("remote-dev-9"));
        QCOMPARE(stream->id(), QStringLiteral("remote-dev-9"));
        QVERIFY(stream->getTracks().empty());
        // Only checks that the call completes without throwing.
        awaitTask(engine.setSpeakerphoneOnPreferBluetooth());
    }

    void toneMeterHearsTheRightFrequency() {
        ToneMeter meter;
        // Half a second of 440 Hz at 0.4 of the int16 full scale (0.4 × 32767). The meter reports
        // amplitude as a fraction of full scale, so over 12000 samples it must read 0.4 at 440 Hz,
        // nearly 0 at 660 Hz, and an RMS level of 0.4/√2 ≈ 0.283.
        std::vector<std::int16_t> tone(ToneMeter::kRate / 2);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = std::int16_t(0.4 * 32767 * std::sin(2 * std::numbers::pi * 440 * double(i) / ToneMeter::kRate));
        meter.feed("p", tone.data(), tone.size());
        QVERIFY(std::abs(meter.amplitudeAt("p", 440, 12000) - 0.4) < 0.01);
        QVERIFY(meter.amplitudeAt("p", 660, 12000) < 0.01);
        QVERIFY(std::abs(meter.level("p", 12000) - 0.4 / std::sqrt(2)) < 0.01);
    }

    // A real webrtcbin offer: "connect" carries our DTLS fingerprint, then "produce" the RTP parameters of the
    // Opus sender, with the unit's payload-type-independent values taken from our side.
    void sendingTransportRaisesConnectThenProduce() {
        Sender sender;
        auto& engine = sender.engine;
        auto transport = sender.device.createSendTransport(parse(R"({"id":"t-1",
            "iceParameters":{"usernameFragment":"uf1","password":"pw1pw1pw1pw1pw1pw1pw1pw1","iceLite":true},
            "iceCandidates":[{"foundation":"udp1","priority":1076302079,"address":"127.0.0.1","protocol":"udp",
                "port":9,"type":"host"}],
            "dtlsParameters":{"role":"auto","fingerprints":[{"algorithm":"sha-256",
                "value":"AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99"}]}})"));
        QStringList events;
        Json dtls, rtp, appData;
        // Calling the callback lets the produce go on; failedConnectFailsTheProduce covers the
        // errback.
        transport->onConnect([&](sfu::ConnectEvent e) {
            events << "connect";
            dtls = e.dtlsParameters;
            e.callback();
        });
        transport->onProduce([&](sfu::ProduceEvent e) {
            events << "produce:" + e.kind;
            rtp = e.rtpParameters;
            appData = e.appData;
            // The id handed back here becomes the producer's `id`.
            e.callback(QStringLiteral("producer-1"));
        });
        auto stream = awaitTask(engine.getUserMedia(parse(R"({"audio":true})")));
        auto producer = awaitTask(
            transport->produce(sfu::ProduceOptions{stream->getAudioTracks().front(), stream, QStringLiteral("mic")}));
        QCOMPARE(events, (QStringList{"connect", "produce:audio"}));
        QCOMPARE(producer->id, QStringLiteral("producer-1"));
        // The unit offered "auto", and our side answers with "client".
        QCOMPARE(dtls["role"].get<std::string>(), std::string("client"));
        QCOMPARE(dtls["fingerprints"][0]["algorithm"].get<std::string>(), std::string("sha-256"));
        // A SHA-256 fingerprint is 32 bytes, written as two hex digits each with 31 colons between
        // them: 64 + 31 = 95 characters.
        QCOMPARE(dtls["fingerprints"][0]["value"].get<std::string>().size(), std::size_t(95));
        QCOMPARE(rtp["codecs"][0]["mimeType"].get<std::string>(), std::string("audio/opus"));
        // The payload type is 111 from our side, not the router's preferred 100.
        QCOMPARE(rtp["codecs"][0]["payloadType"].get<int>(), 111);
        QVERIFY(rtp["encodings"][0]["ssrc"].get<std::uint32_t>() > 0);
        QVERIFY(!rtp["mid"].get<std::string>().empty());
        QCOMPARE(appData, (Json{{"source", "mic"}}));

        // A second track reuses the connection: only "produce" again.
        auto second = awaitTask(engine.getUserMedia(parse(R"({"audio":true})")));
        // The transport is already connected, so only "produce" is raised again.
        awaitTask(transport->produce(sfu::ProduceOptions{second->getAudioTracks().front(), second, "mic"}));
        QCOMPARE(events, (QStringList{"connect", "produce:audio", "produce:audio"}));

        transport->close();
        // After close, a produce fails with AppError instead of raising events.
        QVERIFY_THROWS_EXCEPTION(
            AppError,
            awaitTask(transport->produce(sfu::ProduceOptions{second->getAudioTracks().front(), second, "mic"})));
        stream->getAudioTracks().front()->stop();
        second->getAudioTracks().front()->stop();
    }

    // The pipeline starts on a worker thread and the operations wait for it: a description handed over before the
    // start must still be whole when the call goes out. The answer it leads to answers its audio section.
    void aDescriptionGivenBeforeTheStartIsKept() {
        // A hand-written offer with one bundled, send-only Opus audio section, mid "early-mid", at
        // payload type 100.
        const std::string offer =
            "v=0\r\n"
            "o=- 1 1 IN IP4 127.0.0.1\r\n"
            "s=-\r\n"
            "t=0 0\r\n"
            "a=group:BUNDLE early-mid\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 100\r\n"
            "c=IN IP4 127.0.0.1\r\n"
            "a=mid:early-mid\r\n"
            "a=sendonly\r\n"
            "a=rtcp-mux\r\n"
            "a=ice-ufrag:uf1\r\n"
            "a=ice-pwd:pw1pw1pw1pw1pw1pw1pw1pw1\r\n"
            "a=fingerprint:sha-256 AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:"
            "EE:FF:00:11:22:33:44:55:66:77:88:99\r\n"
            "a=setup:actpass\r\n"
            "a=rtpmap:100 opus/48000/2\r\n"
            "a=ssrc:1234 cname:early\r\n";
        webrtc::WebRtcBin bin("early", {"127.0.0.1"});
        // Both start at once and wait for the start, which the loop has not run yet.
        auto remote = bin.setRemoteDescription(webrtc::SdpType::Offer, offer);
        awaitTask(std::move(remote));
        const std::string answer = awaitTask(bin.createAnswer());
        QVERIFY2(answer.find("a=mid:early-mid") != std::string::npos, answer.c_str());
        // The answer keeps the offer's payload type 100 for its audio section.
        QVERIFY2(answer.find("a=rtpmap:100 ") != std::string::npos, answer.c_str());
    }

    void failedConnectFailsTheProduce() {
        Sender sender;
        auto& engine = sender.engine;
        // A description with no candidates and a truncated fingerprint; the connect handler below
        // refuses before any connection is tried.
        auto transport = sender.device.createSendTransport(parse(R"({"id":"t-1",
            "iceParameters":{"usernameFragment":"uf1","password":"pw1pw1pw1pw1pw1pw1pw1pw1"},
            "iceCandidates":[],"dtlsParameters":{"fingerprints":[{"algorithm":"sha-256","value":"AA"}]}})"));
        bool produced = false;
        // The errback with "refused" must fail the produce with AppError, and the produce handler
        // must never run.
        transport->onConnect([](sfu::ConnectEvent e) { e.errback(QStringLiteral("refused")); });
        transport->onProduce([&](sfu::ProduceEvent e) {
            produced = true;
            e.callback(QStringLiteral("x"));
        });
        auto stream = awaitTask(engine.getUserMedia(parse(R"({"audio":true})")));
        QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(transport->produce(sfu::ProduceOptions{
                                               stream->getAudioTracks().front(), stream, QStringLiteral("mic")})));
        QVERIFY(!produced);
        // Receiving is for the receiving transport; the sending one refuses it.
        QVERIFY_THROWS_EXCEPTION(
            AppError,
            awaitTask(transport->consume(sfu::ConsumeOptions{"c", "p", "audio", parse(R"({"codecs":[{}]})"), "dev"})));
        stream->getAudioTracks().front()->stop();
    }
};

QTEST_GUILESS_MAIN(TestWebrtcEngine)
#include "test_webrtc_engine.moc"
