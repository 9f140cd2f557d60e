// The voice client on the application's gateway client, seen on the wire of a scripted service.

#include "core/gateway_client.h"
#include "scripted/scripted_service.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "voice/voice_client.h"
#include "voice/webrtc/media_engine.h"

#include "support/qt_test.h"

namespace {

// Groups what each case needs: a fake clock, a scripted service, a gateway client pointed at the
// service's URL, and a media engine. The members are declared in this order on purpose: `gateway`
// is built from `service.gatewayUrl()` and `clock`, and members are constructed in declaration
// order, so moving `gateway` above them would hand it objects not yet built.
struct Wire {
    FakeClock clock;
    scripted::Service service;
    // The gateway always gets the fixed token "tok"; its second callback always answers false.
    GatewayClient gateway{[]() -> QCoro::Task<QString> { co_return QStringLiteral("tok"); },
                          []() -> QCoro::Task<bool> { co_return false; }, service.gatewayUrl(), clock};
    webrtc::MediaEngine engine;

    // Open, and (unless `ready` is false) told "READY" by the service.
    bool open(bool ready = true) {
        // Connecting is asynchronous. The wait needs both sides, the gateway reporting open and
        // the service counting a connection, and gives up after 5 s with false.
        gateway.connect();
        if (!QTest::qWaitFor([&] { return gateway.isOpen() && service.openConnections() > 0; }, 5000)) return false;
        // With `ready` false this returns as soon as the socket is open, leaving the gateway open
        // but not connected; aJoinWaitsForReady depends on that state.
        return !ready || sayReady();
    }
    bool sayReady() {
        // A "READY" with an empty data object is all the service sends; the gateway then counts as
        // connected.
        service.push(Json{{"t", "READY"}, {"d", Json::object()}});
        return QTest::qWaitFor([&] { return gateway.isConnected(); }, 5000);
    }
};

}  // namespace

class TestVoiceGateway : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Leaving without having joined still sends a frame. The text is compared whole, so the frame
    // must carry no "reqId" and nothing but an empty "d" object.
    void leaveIsAPlainFrameWithAnEmptyObject() {
        Wire w;
        QVERIFY(w.open());
        VoiceClient client(w.gateway, VoiceMedia{&w.engine, {}});
        client.leave();
        // The frame goes out asynchronously, so the test waits for it before reading the last
        // frame.
        QVERIFY(QTest::qWaitFor([&] { return !w.service.framesOfType(QStringLiteral("VOICE_LEAVE")).empty(); }, 5000));
        QCOMPARE(w.service.frames().back(), QStringLiteral(R"({"t":"VOICE_LEAVE","d":{}})"));
    }

    // Each client registers its handlers and takes them away when dropped: joins do not pile up handlers.
    void aDroppedClientRemovesItsHandlers() {
        Wire w;
        // Baselines are taken before any client exists, so handlers the gateway registers for
        // itself do not affect the counts.
        const int producers = w.gateway.handlerCount(QStringLiteral("VOICE_NEW_PRODUCER"));
        const int leavers = w.gateway.handlerCount(QStringLiteral("VOICE_PEER_LEFT"));
        // Each `client` is destroyed at the end of its iteration. If a dropped client left its
        // handlers behind, the second iteration would see the baseline plus two and fail.
        for (int i = 0; i < 3; ++i) {
            auto client = std::make_unique<VoiceClient>(w.gateway, VoiceMedia{&w.engine, {}});
            QCOMPARE(w.gateway.handlerCount(QStringLiteral("VOICE_NEW_PRODUCER")), producers + 1);
            QCOMPARE(w.gateway.handlerCount(QStringLiteral("VOICE_PEER_LEFT")), leavers + 1);
        }
        QCOMPARE(w.gateway.handlerCount(QStringLiteral("VOICE_NEW_PRODUCER")), producers);
        QCOMPARE(w.gateway.handlerCount(QStringLiteral("VOICE_PEER_LEFT")), leavers);
    }

    // What the service answers to "VOICE_JOIN" and the failure the join then gives, in words a user can read.
    void aRefusedJoinFailsWithTheServicesReason_data() {
        // `reply` is sent as the frame's "d"; `failure` is the exact message the join must fail
        // with.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused with a reason")
            << R"({"error":"voice_unavailable","reason":"voice is not available on this service"})"
            << "voice is not available on this service";
        QTest::newRow("refused without a reason") << R"({"error":"voice_failed"})"
                                                  << "the service refused the request (voice_failed)";
        // A reason that is only a space counts as none, so the message falls back to the one
        // naming the error code.
        QTest::newRow("refused with an empty reason") << R"({"error":"voice_failed","reason":" "})"
                                                      << "the service refused the request (voice_failed)";
        QTest::newRow("no capabilities") << R"({})"
                                         << "the service's answer could not be read";
        QTest::newRow("capabilities not an object") << R"({"rtpCapabilities":null})"
                                                    << "the service's answer could not be read";
    }
    void aRefusedJoinFailsWithTheServicesReason() {
        QFETCH(QString, reply);
        QFETCH(QString, failure);
        Wire w;
        QVERIFY(w.open());
        const Json data = json::parse(reply.toUtf8());
        // Only "VOICE_JOIN" frames are answered. The request's "reqId" is echoed so the gateway
        // matches the answer to the pending join.
        QObject::connect(&w.service, &scripted::Service::frameReceived, &w.service, [&](const QString& text) {
            const Json frame = json::parse(text.toUtf8());
            if (frame.value("t", "") != "VOICE_JOIN") return;
            w.service.push(Json{{"t", "VOICE_JOIN"}, {"d", data}, {"reqId", frame["reqId"]}});
        });
        VoiceClient client(w.gateway, VoiceMedia{&w.engine, {}});
        QString message;
        // If the join succeeded, `message` would stay empty and the comparison below would fail.
        try {
            awaitTask(client.join(QStringLiteral("ch-1")));
        } catch (const AppError& e) {
            message = e.message();
        }
        QCOMPARE(message, failure);
        // The failed join asked for nothing more.
        QVERIFY(w.service.framesOfType(QStringLiteral("VOICE_CREATE_TRANSPORT")).empty());
    }

    // A join started while the socket is open but the service has not said "READY" yet sends nothing until it
    // does; without "READY" in the request's time the join fails, having sent nothing.
    void aJoinWaitsForReady_data() {
        QTest::addColumn<bool>("readyComes");
        QTest::newRow("READY comes") << true;
        QTest::newRow("READY never comes") << false;
    }
    void aJoinWaitsForReady() {
        QFETCH(bool, readyComes);
        Wire w;
        QVERIFY(w.open(false));
        QVERIFY(!w.gateway.isConnected());
        QObject::connect(&w.service, &scripted::Service::frameReceived, &w.service, [&](const QString& text) {
            const Json frame = json::parse(text.toUtf8());
            if (frame.value("t", "") != "VOICE_JOIN") return;
            // The refusal's reason "answered" shows that the join reached the service and got its
            // reply, as opposed to timing out.
            w.service.push(Json{{"t", "VOICE_JOIN"},
                                {"d", Json{{"error", "voice_failed"}, {"reason", "answered"}}},
                                {"reqId", frame["reqId"]}});
        });
        VoiceClient client(w.gateway, VoiceMedia{&w.engine, {}});
        QString message;
        bool finished = false;
        // The join is detached because it waits for "READY". The test drives the service meanwhile
        // and learns through `finished` that it has ended.
        detach([&]() -> QCoro::Task<> {
            try {
                co_await client.join(QStringLiteral("ch-1"));
            } catch (const TimeoutError&) {
                message = QStringLiteral("timeout");
            } catch (const AppError& e) {
                message = e.message();
            }
            finished = true;
        }());
        // This real 100 ms gives a join that would send too early the chance to do so.
        QTest::qWait(100);
        QVERIFY(w.service.framesOfType(QStringLiteral("VOICE_JOIN")).empty());
        if (readyComes) {
            QVERIFY(w.sayReady());
            QTRY_VERIFY(finished);
            QCOMPARE(message, QStringLiteral("answered"));
            QCOMPARE(w.service.framesOfType(QStringLiteral("VOICE_JOIN")).size(), std::size_t(1));
        } else {
            // Only the fake clock moves, by exactly the request timeout, so the join times out
            // without real waiting.
            w.clock.advance(std::chrono::milliseconds(GatewayClient::kRequestTimeoutMs));
            QTRY_VERIFY(finished);
            QCOMPARE(message, QStringLiteral("timeout"));
            QVERIFY(w.service.framesOfType(QStringLiteral("VOICE_JOIN")).empty());
        }
    }

    void eventsForADroppedClientReachNothing() {
        Wire w;
        QVERIFY(w.open());
        auto client = std::make_unique<VoiceClient>(w.gateway, VoiceMedia{&w.engine, {}});
        // The client is dropped before any event is pushed, so its handlers must already be gone.
        client.reset();
        const std::size_t before = w.service.frames().size();
        w.service.push(Json{{"t", "VOICE_NEW_PRODUCER"}, {"d", Json{{"producerId", "p1"}, {"deviceId", "dev-2"}}}});
        w.service.push(Json{{"t", "VOICE_PEER_LEFT"}, {"d", Json{{"deviceId", "dev-2"}}}});
        QTest::qWait(100);
        // An unchanged frame count means nothing reacted to the events by sending, and the gateway
        // staying open means events with no handler did not break the connection.
        QCOMPARE(w.service.frames().size(), before);
        QVERIFY(w.gateway.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestVoiceGateway)
#include "test_voice_gateway.moc"
