// The SFU client's plain parts: capability matching against a router, the unit's side of the session written as
// SDP, and what is read back from the engine's own descriptions.

#include "voice/sfu/device.h"
#include "voice/sfu/remote_sdp.h"
#include "voice/sfu/rtp_capabilities.h"
#include "voice/webrtc/media_engine.h"

#include "support/qt_test.h"

namespace {

Json parse(const char* text) {
    return json::parse(QByteArray(text));
}

// A transport description as the unit sends it, with one host candidate and three fingerprints, so
// the answer test can check which algorithm is picked. Each descriptionNeedsItsParts row erases
// one of its four top-level keys.
Json description() {
    return parse(R"({"id":"t-1","iceParameters":{"usernameFragment":"uf1","password":"pw1","iceLite":true},
        "iceCandidates":[{"foundation":"udp1","priority":1076302079,"address":"127.0.0.1","protocol":"udp","port":40001,"type":"host"}],
        "dtlsParameters":{"role":"auto","fingerprints":[{"algorithm":"sha-1","value":"11:11"},
            {"algorithm":"sha-256","value":"AA:BB"},{"algorithm":"sha-512","value":"CC:DD"}]}})");
}

// Splitting on CRLF with empty parts skipped drops the piece after the final line ending, so
// contains() and filter() compare whole SDP lines.
QStringList sdpLines(const std::string& sdp) {
    return QString::fromStdString(sdp).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

}  // namespace

class TestSfu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a router's codec list, whether audio can be produced, and the payload type
    // the unit expects. The rows that match are all stereo opus at 48000 Hz, whatever the case of
    // the mime type and wherever the codec sits after video entries. Mono or 16000 Hz opus matches
    // nothing.
    void matching_data() {
        QTest::addColumn<QString>("router");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("remotePayloadType");
        QTest::newRow("opus stereo") << R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,
            "channels":2,"preferredPayloadType":100,"parameters":{"useinbandfec":1}}]})"
                                     << true << 100;
        QTest::newRow("mime type in capitals") << R"({"codecs":[{"kind":"audio","mimeType":"audio/OPUS",
            "clockRate":48000,"channels":2,"preferredPayloadType":101}]})"
                                               << true << 101;
        QTest::newRow("after video and its rtx") << R"({"codecs":[
            {"kind":"video","mimeType":"video/VP8","clockRate":90000,"preferredPayloadType":96},
            {"kind":"video","mimeType":"video/rtx","clockRate":90000,"preferredPayloadType":97,"parameters":{"apt":96}},
            {"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2,"preferredPayloadType":98}]})"
                                                 << true << 98;
        QTest::newRow("mono opus") << R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,
            "channels":1,"preferredPayloadType":100}]})"
                                   << false << 0;
        QTest::newRow("other clock rate") << R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":16000,
            "channels":2,"preferredPayloadType":100}]})"
                                          << false << 0;
        QTest::newRow("video only") << R"({"codecs":[{"kind":"video","mimeType":"video/VP8","clockRate":90000,
            "preferredPayloadType":96}]})"
                                    << false << 0;
    }
    void matching() {
        QFETCH(QString, router);
        QFETCH(bool, audio);
        QFETCH(int, remotePayloadType);
        webrtc::MediaEngine engine;
        sfu::Device device(engine);
        device.load(json::parse(router.toUtf8()));
        QCOMPARE(device.canProduce("audio"), audio);
        // Video is never producible, even in the row whose router lists VP8.
        QVERIFY(!device.canProduce("video"));
        const Json& recv = device.rtpCapabilities();
        QCOMPARE(recv["codecs"].size(), std::size_t(audio ? 1 : 0));
        if (!audio) return;
        // The unit sends us its payload type; we receive with our own parameters.
        QCOMPARE(recv["codecs"][0]["preferredPayloadType"].get<int>(), remotePayloadType);
        // The receive codec keeps the router's payload type but takes its parameters from the
        // native capabilities, not from whatever the router lists.
        QCOMPARE(recv["codecs"][0]["parameters"], sfu::nativeRtpCapabilities()["codecs"][0]["parameters"]);
        const Json* codec = sfu::sendCodec(device.extendedRtpCapabilities(), "audio");
        QVERIFY(codec);
        // The local side is 111 whatever the router prefers; this is the 111 that the m=audio
        // lines of answerToWhatWeSend carry.
        QCOMPARE((*codec)["localPayloadType"].get<int>(), 111);
        QCOMPARE((*codec)["remotePayloadType"].get<int>(), remotePayloadType);
    }

    void malformedCapabilities_data() {
        QTest::addColumn<QString>("router");
        QTest::newRow("not a map") << "[]";
        QTest::newRow("no codecs") << "{}";
        QTest::newRow("codecs not a list") << R"({"codecs":{}})";
        QTest::newRow("codec without payload type")
            << R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2}]})";
    }
    // Every malformed list throws AppError and leaves the device unloaded, and the unloaded device
    // then refuses to create a send transport.
    void malformedCapabilities() {
        QFETCH(QString, router);
        webrtc::MediaEngine engine;
        sfu::Device device(engine);
        QVERIFY_THROWS_EXCEPTION(AppError, device.load(json::parse(router.toUtf8())));
        QVERIFY(!device.loaded());
        QVERIFY_THROWS_EXCEPTION(AppError, device.createSendTransport(description()));
    }

    void rtcpFeedbackBothSidesSupport() {
        Json native = sfu::nativeRtpCapabilities();
        native["codecs"][0]["rtcpFeedback"] = parse(R"([{"type":"nack"},{"type":"transport-cc"}])");
        // Native lists nack and transport-cc, the router lists transport-cc and nack with the
        // parameter pli. Only transport-cc is on both sides with the same parameter, so it is the
        // only one kept.
        const Json ext = sfu::extendedRtpCapabilities(
            parse(R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2,
                "preferredPayloadType":100,"rtcpFeedback":[{"type":"transport-cc"},{"type":"nack","parameter":"pli"}]}]})"),
            native);
        QCOMPARE(ext["codecs"][0]["rtcpFeedback"], parse(R"([{"type":"transport-cc"}])"));
    }

    void descriptionNeedsItsParts_data() {
        QTest::addColumn<QString>("drop");
        QTest::newRow("id") << "id";
        QTest::newRow("iceParameters") << "iceParameters";
        QTest::newRow("iceCandidates") << "iceCandidates";
        QTest::newRow("dtlsParameters") << "dtlsParameters";
    }
    void descriptionNeedsItsParts() {
        QFETCH(QString, drop);
        Json d = description();
        // Each row removes one required key; besides that, every row checks that a description
        // with an empty fingerprint list also throws.
        d.erase(drop.toStdString());
        QVERIFY_THROWS_EXCEPTION(AppError, sfu::RemoteSdp{d});
        Json noFingerprint = description();
        noFingerprint["dtlsParameters"]["fingerprints"] = Json::array();
        QVERIFY_THROWS_EXCEPTION(AppError, sfu::RemoteSdp{noFingerprint});
    }

    // The answer to two sends, mids 0 and 1, bundles both. It gives each an m=audio line on port 7
    // with payload type 111, recvonly and passive setup, and it carries the fmtp parameters from
    // the router's capabilities.
    void answerToWhatWeSend() {
        webrtc::MediaEngine engine;
        sfu::Device device(engine);
        device.load(parse(R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2,
            "preferredPayloadType":100,"parameters":{"useinbandfec":1,"minptime":10}}]})"));
        sfu::RemoteSdp remote(description());
        const Json codec = *sfu::sendCodec(device.extendedRtpCapabilities(), "audio");
        // This first answer exists only to advance the session: it carries version 1 in its o=
        // line and the following answer version 2.
        const QStringList first = sdpLines(remote.sendAnswer({{"0", codec}}));
        const QStringList lines = sdpLines(remote.sendAnswer({{"0", codec}, {"1", codec}}));

        QVERIFY(lines.contains("a=ice-lite"));
        // sha-256 is picked among the unit's fingerprints.
        QVERIFY(lines.contains("a=fingerprint:sha-256 AA:BB"));
        QVERIFY(lines.contains("a=group:BUNDLE 0 1"));
        QCOMPARE(lines.filter("m=audio 7 UDP/TLS/RTP/SAVPF 111").size(), 2);
        QVERIFY(lines.contains("a=rtpmap:111 opus/48000/2"));
        QVERIFY(lines.contains("a=fmtp:111 useinbandfec=1;minptime=10"));
        QCOMPARE(lines.filter("a=recvonly").size(), 2);
        QCOMPARE(lines.filter("a=setup:passive").size(), 2);
        QVERIFY(lines.contains("a=ice-ufrag:uf1"));
        QVERIFY(lines.contains("a=candidate:udp1 1 udp 1076302079 127.0.0.1 40001 typ host"));
        // Every renegotiation is a new version of the session.
        QVERIFY(first.contains("o=- 10000 1 IN IP4 0.0.0.0"));
        QVERIFY(lines.contains("o=- 10000 2 IN IP4 0.0.0.0"));
    }

    // The receive offer describes the unit sending: sendonly, actpass setup, and the consumer's
    // ssrc tied to the peer's cname. msid is written as the fifth argument then the fourth, so the
    // line reads dev-2 consumer-1.
    void offerOfWhatWeReceive() {
        sfu::RemoteSdp remote(description());
        const Json rtp = parse(R"({"mid":"0","codecs":[{"mimeType":"audio/opus","payloadType":100,"clockRate":48000,
            "channels":2,"parameters":{"useinbandfec":1},"rtcpFeedback":[{"type":"transport-cc"}]}],
            "headerExtensions":[{"uri":"urn:ietf:params:rtp-hdrext:sdes:mid","id":1}],
            "encodings":[{"ssrc":123456}],"rtcp":{"cname":"peer-cname"}})");
        const QStringList lines = sdpLines(remote.recvOffer({{"0", "audio", rtp, "consumer-1", "dev-2"}}));
        QVERIFY(lines.contains("m=audio 7 UDP/TLS/RTP/SAVPF 100"));
        QVERIFY(lines.contains("a=rtpmap:100 opus/48000/2"));
        QVERIFY(lines.contains("a=rtcp-fb:100 transport-cc"));
        QVERIFY(lines.contains("a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid"));
        QVERIFY(lines.contains("a=sendonly"));
        QVERIFY(lines.contains("a=setup:actpass"));
        QVERIFY(lines.contains("a=msid:dev-2 consumer-1"));
        QVERIFY(lines.contains("a=ssrc:123456 cname:peer-cname"));
        QVERIFY(lines.contains("a=ssrc:123456 msid:dev-2 consumer-1"));
    }

    // Outside values that carry CR or LF must not open a line of their own. The fingerprint
    // changed is the sha-256 one, the one written into SDP. The line breaks are removed, so the
    // ufrag line reads ufa=ice-lite-injected.
    void outsideValuesStayOnTheirLine() {
        Json d = description();
        d["iceParameters"]["usernameFragment"] = "uf\r\na=ice-lite-injected";
        d["dtlsParameters"]["fingerprints"][1]["value"] = "AA\na=setup:active";
        sfu::RemoteSdp remote(d);
        // Even a cname that contains CRLF must not split the ssrc line; the rest of the offer
        // still has to come out as whole lines.
        const QStringList lines = sdpLines(remote.recvOffer(
            {{"0", "audio", parse(R"({"codecs":[{"mimeType":"audio/opus","payloadType":100,"clockRate":48000}]})"),
              "c\r\n", "p"}}));
        QVERIFY(lines.filter(QRegularExpression("^a=ice-lite-injected")).isEmpty());
        QVERIFY(lines.filter(QRegularExpression("^a=setup:active")).isEmpty());
        QVERIFY(lines.contains("a=ice-ufrag:ufa=ice-lite-injected"));
    }

    // The local role is read from a=setup: actpass and active give client, passive gives server.
    // The algorithm name comes back in lower case. The row with no fingerprint has empty role and
    // value.
    void localDtlsParameters_data() {
        QTest::addColumn<QString>("sdp");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("fingerprint");
        const QString fp = "a=fingerprint:sha-256 01:02\r\n";
        QTest::newRow("offer") << fp + "a=setup:actpass\r\n"
                               << "client"
                               << "01:02";
        QTest::newRow("active answer") << fp + "a=setup:active\r\n"
                                       << "client"
                                       << "01:02";
        QTest::newRow("passive answer") << fp + "a=setup:passive\r\n"
                                        << "server"
                                        << "01:02";
        QTest::newRow("algorithm in capitals") << "a=fingerprint:SHA-256 01:02\r\na=setup:active\r\n"
                                               << "client"
                                               << "01:02";
        QTest::newRow("no fingerprint") << "a=setup:active\r\n"
                                        << ""
                                        << "";
    }
    void localDtlsParameters() {
        QFETCH(QString, sdp);
        QFETCH(QString, role);
        QFETCH(QString, fingerprint);
        // The empty role marks the row with no fingerprint line, which must throw rather than
        // return parameters without a fingerprint.
        if (role.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(AppError, sfu::RemoteSdp::localDtlsParameters(sdp.toStdString()));
            return;
        }
        const Json dtls = sfu::RemoteSdp::localDtlsParameters(sdp.toStdString());
        QCOMPARE(dtls["role"].get<std::string>(), role.toStdString());
        QCOMPARE(dtls["fingerprints"][0]["algorithm"].get<std::string>(), std::string("sha-256"));
        QCOMPARE(dtls["fingerprints"][0]["value"].get<std::string>(), fingerprint.toStdString());
    }

    // ssrc 77 also appears at session level, before any m= line. The lookup must return the media
    // section that lists it, with mid 1 and cname second, even though that section's a=mid comes
    // after its ssrc lines.
    void sectionOfSsrc() {
        const std::string sdp =
            "v=0\r\na=ssrc:77 cname:session\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=ssrc:55 cname:first\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=ssrc:77 msid:s t\r\na=ssrc:77 cname:second\r\na=mid:1\r\n";
        auto second = sfu::RemoteSdp::sectionOfSsrc(sdp, 77);
        QVERIFY(second);
        QCOMPARE(second->mid, std::string("1"));
        QCOMPARE(second->cname, std::string("second"));
        auto first = sfu::RemoteSdp::sectionOfSsrc(sdp, 55);
        QVERIFY(first);
        QCOMPARE(first->mid, std::string("0"));
        // An ssrc listed nowhere gives no section.
        QVERIFY(!sfu::RemoteSdp::sectionOfSsrc(sdp, 5));
    }
};

QTEST_GUILESS_MAIN(TestSfu)
#include "test_sfu.moc"
