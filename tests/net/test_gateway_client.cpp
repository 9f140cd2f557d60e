/*
 * Drives a GatewayClient against a scripted service over real loopback sockets while the client's
 * timers run on a fake clock. The tests check the frames the client sends, its heartbeat,
 * reconnect back-off, auth refresh, request/reply matching, handler dispatch, liveness checks and
 * sliced handling of floods. Each test builds a Harness that owns the clock, the service, an
 * optional fault proxy and the client. The harness gives the client a token callback and a refresh
 * callback that counts failures. Tests open the connection, inject frames as the service, and then
 * read the client's frames in order through a cursor into the service's log. Timer behaviour is
 * driven by advancing the fake clock, while socket traffic is awaited with real-time waits.
 */
#include "core/gateway_client.h"
#include "outcome.h"
#include "scripted/fault_proxy.h"
#include "scripted/scripted_service.h"
#include "support/fake_clock.h"
#include "support/loop_probe.h"

#include <QSignalSpy>
#include <QTimer>

#include "support/qt_test.h"

using namespace std::chrono_literals;

namespace {

// Builds a JSON object from key/value pairs in the given order; a repeated key keeps its last
// value because each assignment overwrites the one before.
Json obj(std::initializer_list<std::pair<const char*, Json>> entries) {
    Json out = Json::object();
    for (const auto& [k, v] : entries) out[k] = v;
    return out;
}

// Inject frames as the service and expect the exact frames the client sends next, in virtual time for the
// client's timers (the sockets themselves run on the real loopback).
struct Harness {
    // Virtual time source handed to the client: advancing it fires the client's timers, and
    // nextDueInMicros reads the soonest pending one.
    FakeClock clock;
    // The far end the client connects to; it records every frame the client sends and counts
    // gateway attempts and open connections.
    scripted::Service service;
    // Read by the token callback each time the client awaits it, so changing it between
    // connections changes the token in the next IDENTIFY.
    QString token = QStringLiteral("tok-1");
    // Incremented on every call of the refresh callback, whether or not the gate holds it.
    int authFailures = 0;
    std::optional<Completer<bool>> refreshGate;  // when set, the refresh callback waits for it
    // Relayed harnesses reach the service through it.
    std::unique_ptr<scripted::FaultProxy> proxy;
    // Declared after the service, clock and proxy, so it is destroyed before the objects it refers
    // to; tests also reset it early to observe its teardown.
    std::unique_ptr<GatewayClient> client;
    // Cursor into service.frames(): the number of client frames already handed out by next().
    std::size_t seen = 0;

    // `relayed`: through a relay that can stall or cut the connection.
    explicit Harness(bool relayed = false) {
        // The proxy must exist before the client is built, because the client is then given the
        // proxy's URL instead of the service's.
        if (relayed) proxy = std::make_unique<scripted::FaultProxy>(service.port());
        // Both lambdas capture this, so the harness must outlive the client; the token lambda
        // returns the current token, and the refresh lambda counts the failure and then answers
        // true or waits on the gate.
        client = std::make_unique<GatewayClient>([this]() -> QCoro::Task<QString> { co_return token; },
                                                 [this]() -> QCoro::Task<bool> {
                                                     ++authFailures;
                                                     // Suspends the refresh until the test completes the
                                                     // gate, so a test can act, for example by closing
                                                     // the client, while the refresh is still in
                                                     // progress.
                                                     if (refreshGate) co_return co_await refreshGate->future();
                                                     co_return true;
                                                 },
                                                 relayed ? proxy->gatewayUrl() : service.gatewayUrl(), clock);
    }

    // Connects and waits until both ends see the connection open.
    bool open() {
        // Snapshot of the attempt count, so that a second open() on an already open client still
        // requires a fresh attempt to reach the service.
        const int before = service.gatewayAttempts();
        client->connect();
        // Requires the client's own open state, a new attempt counted by the service, and at least
        // one open connection there; returns false after 5 s of real time.
        return QTest::qWaitFor(
            [&] { return client->isOpen() && service.gatewayAttempts() > before && service.openConnections() > 0; },
            5000);
    }
    // Service frames travel over the socket, so the client handles them asynchronously and tests
    // must wait for the effect.
    void inject(const Json& frame) { service.push(frame); }
    // Sends raw text, which lets tests deliver frames that are not valid JSON or have fields of
    // the wrong type.
    void injectText(const QString& text) { service.pushText(text); }

    // The next frame the client sent that the test has not looked at yet, as text.
    std::optional<QString> next() {
        // Waits up to 5 s of real time for a frame past the cursor; on timeout it returns nullopt
        // and leaves the cursor where it was.
        if (!QTest::qWaitFor([&] { return service.frames().size() > seen; }, 5000)) return std::nullopt;
        // Moving the cursor here makes each frame come out exactly once and in sending order.
        return service.frames().at(seen++);
    }
    // Nothing more arrives within a short real-time window.
    bool quiet() {
        // Always waits the full 60 ms of real time; a frame that arrives later than that goes
        // unnoticed.
        QTest::qWait(60);
        return service.frames().size() == seen;
    }
    // Waits until the client has reacted to a lost connection, then gives the delay of its pending reconnect.
    std::int64_t pendingReconnectMs() {
        // Returns -1 when no reconnect becomes pending within 5 s, a value no test expects as a
        // delay.
        if (!QTest::qWaitFor([&] { return client->reconnectPending(); }, 5000)) return -1;
        QTest::qWait(30);  // let a second report of the same loss land
        // Reads the soonest due fake timer, so this gives the reconnect delay only when that timer
        // is the earliest one; microseconds are truncated to milliseconds.
        return clock.nextDueInMicros() / 1000;
    }
};

// Serialized text of an expected frame, so EXPECT_FRAME compares exact text rather than parsed
// values.
QString text(const Json& frame) {
    return QString::fromUtf8(json::serialize(frame));
}

}  // namespace

// A macro rather than a function, because QVERIFY2 and QCOMPARE return from the calling test on
// failure; do/while(0) makes it behave as a single statement.
#define EXPECT_FRAME(h, frame)                                  \
    do {                                                        \
        const auto got_ = (h).next();                           \
        QVERIFY2(got_.has_value(), "no frame from the client"); \
        QCOMPARE(*got_, text(frame));                           \
    } while (0)

// Each private slot is a Qt Test case, and a slot ending in _data supplies the rows for the slot
// of the same name.
class TestGatewayClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Intervals that are missing, null, zero, negative, 0.5, beyond an int, 1e300 or a string all
    // fall back to 30000 ms, while a real with an integral value such as 4500.0 is taken like the
    // integer.
    void helloStartsTheHeartbeatAndIdentifies_data() {
        QTest::addColumn<QString>("hello");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("no data") << R"({"t":"HELLO"})"
                                 << "tok-1" << 30000;
        QTest::newRow("null data") << R"({"t":"HELLO","d":null})"
                                   << "tok-1" << 30000;
        QTest::newRow("data without interval") << R"({"t":"HELLO","d":{}})"
                                               << "tok-1" << 30000;
        QTest::newRow("interval given") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":4500}})"
                                        << "tok-1" << 4500;
        // An empty stored token is still sent in IDENTIFY, as an empty string.
        QTest::newRow("no stored token") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":1000}})"
                                         << "" << 1000;
        // A reqId on HELLO does not make it a reply, and IDENTIFY follows as usual.
        QTest::newRow("reqId ignored") << R"({"t":"HELLO","reqId":"7"})"
                                       << "tok-1" << 30000;
        QTest::newRow("interval as a real") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":30000.0}})"
                                            << "tok-1" << 30000;
        QTest::newRow("other interval as a real") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":4500.0}})"
                                                  << "tok-1" << 4500;
        QTest::newRow("zero") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":0}})"
                              << "tok-1" << 30000;
        QTest::newRow("negative") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":-5000}})"
                                  << "tok-1" << 30000;
        QTest::newRow("below a second") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":0.5}})"
                                        << "tok-1" << 30000;
        QTest::newRow("absurdly long") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":1e300}})"
                                       << "tok-1" << 30000;
        QTest::newRow("beyond an int") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":99999999999}})"
                                       << "tok-1" << 30000;
        QTest::newRow("a text") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":"4500"}})"
                                << "tok-1" << 30000;
        QTest::newRow("null interval") << R"({"t":"HELLO","d":{"heartbeatIntervalMs":null}})"
                                       << "tok-1" << 30000;
    }
    // Checks that IDENTIFY comes first after HELLO, then that the heartbeat fires exactly at the
    // interval and repeats at it; with 4500, for example, heartbeats come at 4500 ms and 9000 ms.
    void helloStartsTheHeartbeatAndIdentifies() {
        QFETCH(QString, hello);
        QFETCH(QString, token);
        QFETCH(int, intervalMs);
        Harness h;
        h.token = token;
        int seenByHandler = 0;
        // HELLO is consumed by the client itself, so a handler registered for it is never called,
        // as the last check confirms.
        h.client->on(QStringLiteral("HELLO"), [&](const Json&) { ++seenByHandler; });
        QVERIFY(h.open());
        h.injectText(hello);
        // IDENTIFY carries the token the callback returned and the client version.
        EXPECT_FRAME(h,
                     obj({{"t", "IDENTIFY"}, {"d", obj({{"token", json::str(token)}, {"clientVersion", "1.0.0"}})}}));
        // One millisecond short of the interval nothing is sent; the next millisecond sends the
        // first heartbeat.
        h.clock.advance(std::chrono::milliseconds(intervalMs - 1));
        QVERIFY(h.quiet());
        h.clock.advance(1ms);
        EXPECT_FRAME(h, obj({{"t", "HEARTBEAT"}}));
        h.clock.advance(std::chrono::milliseconds(intervalMs));
        EXPECT_FRAME(h, obj({{"t", "HEARTBEAT"}}));
        QCOMPARE(seenByHandler, 0);
    }

    // A second HELLO at 6000 ms replaces the heartbeat timer. Only one timer stays active, and the
    // next heartbeat is due 10000 ms after the second HELLO, at 16000 ms rather than 10000 ms.
    void secondHelloReplacesTheHeartbeat() {
        Harness h;
        QVERIFY(h.open());
        h.inject(obj({{"t", "HELLO"}, {"d", obj({{"heartbeatIntervalMs", 10000}})}}));
        // Consumes the IDENTIFY answering the first HELLO.
        QVERIFY(h.next());
        h.clock.advance(6000ms);
        h.inject(obj({{"t", "HELLO"}, {"d", obj({{"heartbeatIntervalMs", 10000}})}}));
        // Each HELLO is answered with its own IDENTIFY.
        QVERIFY(h.next()->contains(QStringLiteral("IDENTIFY")));
        // The old timer is removed, not merely joined by a new one.
        QCOMPARE(h.clock.activeTimers(), 1);
        h.clock.advance(9999ms);  // the first timer would have fired at 10000
        QVERIFY(h.quiet());
        h.clock.advance(1ms);
        EXPECT_FRAME(h, obj({{"t", "HEARTBEAT"}}));
        // After the one heartbeat the line stays quiet, since the next heartbeat is a full 10000
        // ms away.
        QVERIFY(h.quiet());
    }

    // Reconnect delays in seconds, measured each time the client has decided on its next attempt.
    void backoffFollowsEveryReportedLoss_data() {
        QTest::addColumn<bool>("readyFirst");
        QTest::addColumn<QList<int>>("delays");
        // Delays cap at 30000 ms in both rows; the rows differ only in how the first loss arises,
        // a service close after READY versus refused attempts from the start.
        QTest::newRow("closed after READY, then failing") << true << QList<int>{1000, 2000, 8000, 30000, 30000};
        QTest::newRow("failing from the start") << false << QList<int>{1000, 4000, 16000, 30000, 30000};
    }
    void backoffFollowsEveryReportedLoss() {
        QFETCH(bool, readyFirst);
        QFETCH(QList<int>, delays);
        Harness h;
        if (readyFirst) {
            QVERIFY(h.open());
            h.inject(obj({{"t", "READY"}, {"d", obj({})}}));
            // QTRY polls because READY reaches the client over the socket.
            QTRY_COMPARE(h.client->backoff(), 1000);
            // Refusing before the close makes every reconnect attempt fail, so each listed delay
            // follows a further failure.
            h.service.refuseGateway = true;
            h.service.closeGateway(1000);
        } else {
            h.service.refuseGateway = true;
            h.client->connect();
        }
        int attempts = h.service.gatewayAttempts();
        for (int expected : delays) {
            // Checks each delay, moves the clock 1 ms short to show the attempt has not fired,
            // then 1 ms more to fire it; the service must then count exactly one new attempt.
            QCOMPARE(h.pendingReconnectMs(), std::int64_t(expected));
            h.clock.advance(std::chrono::milliseconds(expected - 1));
            QVERIFY(h.client->reconnectPending());
            h.clock.advance(1ms);
            QTRY_COMPARE(h.service.gatewayAttempts(), attempts + 1);
            attempts = h.service.gatewayAttempts();
        }
        // A READY brings the next delay back to 1 s.
        QCOMPARE(h.pendingReconnectMs(), std::int64_t(30000));
        // Accepting again lets the 30000 ms attempt succeed; READY on the new connection resets
        // back-off, so the next service close waits 1000 ms.
        h.service.refuseGateway = false;
        h.clock.advance(30000ms);
        QTRY_VERIFY(h.client->isOpen() && h.service.openConnections() == 1);
        h.inject(obj({{"t", "READY"}}));
        QTRY_COMPARE(h.client->backoff(), 1000);
        h.service.closeGateway(1000);
        QCOMPARE(h.pendingReconnectMs(), std::int64_t(1000));
    }

    // A close with code 4003 makes the client call the refresh callback, and no reconnect is
    // scheduled while that refresh is held. A successful refresh schedules a reconnect at 1000 ms,
    // and the new connection identifies with the token current at that time.
    void authRefusalAwaitsTheRefreshBeforeReconnecting() {
        Harness h;
        h.refreshGate.emplace();
        QVERIFY(h.open());
        h.service.closeGateway(4003, QStringLiteral("bad token"));
        QTRY_COMPARE(h.authFailures, 1);
        QTest::qWait(30);
        QVERIFY(!h.client->reconnectPending());
        // Changed before the refresh completes, so the reconnect's token callback returns the new
        // value.
        h.token = QStringLiteral("tok-2");
        h.refreshGate->complete(true);
        QCOMPARE(h.pendingReconnectMs(), std::int64_t(1000));
        h.clock.advance(1000ms);
        QTRY_COMPARE(h.service.openConnections(), 1);
        QTRY_VERIFY(h.client->isOpen());
        h.inject(obj({{"t", "HELLO"}}));
        EXPECT_FRAME(h, obj({{"t", "IDENTIFY"}, {"d", obj({{"token", "tok-2"}, {"clientVersion", "1.0.0"}})}}));
    }

    // close() during a held refresh wins over the refresh's later success: no reconnect and no
    // fake timer remain, and no attempt happens even after 120 s.
    void closeDuringTheAuthRefreshPreventsTheReconnect() {
        Harness h;
        h.refreshGate.emplace();
        QVERIFY(h.open());
        h.service.closeGateway(4003);
        QTRY_COMPARE(h.authFailures, 1);
        h.client->close();
        h.refreshGate->complete(true);
        QTest::qWait(30);
        QVERIFY(!h.client->reconnectPending());
        // No fake timer of any kind is left after close.
        QCOMPARE(h.clock.activeTimers(), 0);
        const int attempts = h.service.gatewayAttempts();
        h.clock.advance(120s);
        QTest::qWait(30);
        QCOMPARE(h.service.gatewayAttempts(), attempts);
    }

    // close() on a client waiting in back-off cancels the waiting timer, so advancing far past the
    // delay starts no new attempt.
    void closeCancelsAPendingReconnect() {
        Harness h;
        h.service.refuseGateway = true;
        h.client->connect();
        QCOMPARE(h.pendingReconnectMs(), std::int64_t(1000));
        h.client->close();
        QVERIFY(!h.client->reconnectPending());
        const int attempts = h.service.gatewayAttempts();
        h.clock.advance(120s);
        QTest::qWait(30);
        QCOMPARE(h.service.gatewayAttempts(), attempts);
    }

    // request() sends the type, the data and a reqId generated by the client. A reply with the
    // same type and reqId resolves that request and removes it from the pending set instead of
    // reaching handlers.
    void replyReachesOnlyItsRequest() {
        Harness h;
        QVERIFY(h.open());
        int handled = 0;
        Json handledData;
        h.client->on(QStringLiteral("VOICE_JOIN"), [&](const Json& d) {
            ++handled;
            handledData = d;
        });
        Outcome<Json> out;
        // capture stores the task's result in out when it finishes; the test reads done, value and
        // failure from it.
        capture(h.client->request(QStringLiteral("VOICE_JOIN"), obj({{"channelId", "c1"}})), &out);
        const auto sent = h.next();
        QVERIFY(sent);
        const Json frame = json::parse(sent->toUtf8());
        // Read back from the sent frame because the client generates the id.
        const std::string reqId = frame.at("reqId").get<std::string>();
        QCOMPARE(*sent, text(obj({{"t", "VOICE_JOIN"}, {"d", obj({{"channelId", "c1"}})}, {"reqId", reqId}})));

        // Goes to the request, not to the VOICE_JOIN handler; handled stays 0 until the repeat
        // below.
        h.inject(obj({{"t", "VOICE_JOIN"}, {"d", obj({{"rtp", 1}})}, {"reqId", reqId}}));
        QTRY_VERIFY(out.done);
        QCOMPARE(*out.value, obj({{"rtp", 1}}));
        QCOMPARE(h.client->pendingRequestCount(), 0);
        // The same id again matches nothing pending now, so it is an ordinary event.
        h.inject(obj({{"t", "VOICE_JOIN"}, {"d", obj({{"rtp", 2}})}, {"reqId", reqId}}));
        QTRY_COMPARE(handled, 1);
        QCOMPARE(handledData, obj({{"rtp", 2}}));
    }

    // A request fails with TimeoutError after exactly 15000 ms, yet its entry stays pending; a
    // reply arriving later removes that entry silently instead of being dispatched as an event.
    void lateReplyRemovesThePendingEntryAndNothingElse() {
        Harness h;
        QVERIFY(h.open());
        int handled = 0;
        h.client->on(QStringLiteral("VOICE_CONSUME"), [&](const Json&) { ++handled; });
        Outcome<Json> out;
        capture(h.client->request(QStringLiteral("VOICE_CONSUME"), obj({})), &out);
        const auto sent = h.next();
        QVERIFY(sent);
        const std::string reqId = json::parse(sent->toUtf8()).at("reqId").get<std::string>();
        h.clock.advance(14999ms);
        QVERIFY(!out.done);
        h.clock.advance(1ms);
        QVERIFY(out.done);
        QVERIFY(out.failure<TimeoutError>());
        // The timed-out entry is kept so that a late reply can still be recognised.
        QCOMPARE(h.client->pendingRequestCount(), 1);
        h.clock.advance(5000ms);
        h.inject(obj({{"t", "VOICE_CONSUME"}, {"d", obj({{"id", "p1"}})}, {"reqId", reqId}}));
        QTRY_COMPARE(h.client->pendingRequestCount(), 0);
        QTest::qWait(30);
        // Gives a wrongly dispatched event time to be counted before the check.
        QCOMPARE(handled, 0);
    }

    // An id is the clock's current microsecond value, but always at least one more than the
    // previous id: two requests at the same instant get N and N+1, and after the clock moves back
    // the next id is N+2.
    void requestsInOneMicrosecondGetDistinctIds() {
        Harness h;
        QVERIFY(h.open());
        h.clock.setNowMicros(1'765'000'000'000'000);
        Outcome<Json> first, second;
        capture(h.client->request(QStringLiteral("VOICE_PRODUCE"), obj({{"n", 1}})), &first);
        capture(h.client->request(QStringLiteral("VOICE_PRODUCE"), obj({{"n", 2}})), &second);
        const auto a = h.next();
        const auto b = h.next();
        QVERIFY(a && b);
        const std::string idA = json::parse(a->toUtf8()).at("reqId").get<std::string>();
        const std::string idB = json::parse(b->toUtf8()).at("reqId").get<std::string>();
        QCOMPARE(QString::fromStdString(idA), QStringLiteral("1765000000000000"));
        QCOMPARE(QString::fromStdString(idB), QStringLiteral("1765000000000001"));
        // Replies arrive in reverse order and still resolve their requests by id.
        h.inject(obj({{"t", "VOICE_PRODUCE"}, {"d", obj({{"id", "B"}})}, {"reqId", idB}}));
        h.inject(obj({{"t", "VOICE_PRODUCE"}, {"d", obj({{"id", "A"}})}, {"reqId", idA}}));
        QTRY_VERIFY(first.done && second.done);
        QCOMPARE(*first.value, obj({{"id", "A"}}));
        QCOMPARE(*second.value, obj({{"id", "B"}}));
        // A clock that went back does not reuse an id either.
        h.clock.setNowMicros(1'764'000'000'000'000);
        Outcome<Json> third;
        capture(h.client->request(QStringLiteral("VOICE_PRODUCE"), obj({})), &third);
        QCOMPARE(json::parse(h.next()->toUtf8()).at("reqId").get<std::string>(), std::string("1765000000000002"));
        // Destroying the client completes the request that is still pending.
        h.client.reset();
        QVERIFY(third.done);
    }

    // A client that goes away fails what is still pending, so no caller waits for ever; a request that timed out
    // before is not reported twice.
    void pendingRequestsFailWhenTheClientGoesAway() {
        // Declared before the harness, so the outcomes outlive the client and can receive the
        // results of its teardown.
        Outcome<Json> timedOut, waiting;
        Harness h;
        QVERIFY(h.open());
        capture(h.client->request(QStringLiteral("VOICE_JOIN"), obj({})), &timedOut);
        QVERIFY(h.next());
        // 15000 ms is the request timeout, the same one shown in the late-reply test.
        h.clock.advance(15000ms);
        QVERIFY(timedOut.failure<TimeoutError>());
        capture(h.client->request(QStringLiteral("VOICE_CONSUME"), obj({})), &waiting);
        QVERIFY(h.next());
        // Two entries: the timed-out one kept for a late reply, and the one still waiting.
        QCOMPARE(h.client->pendingRequestCount(), 2);
        // Resets only the client, so the service and clock are still alive during its teardown.
        h.client.reset();
        QVERIFY(waiting.done);
        QVERIFY(waiting.failure<NetworkError>());
        // Keeps its first result; teardown does not report it a second time as a NetworkError.
        QVERIFY(timedOut.failure<TimeoutError>());
    }

    // Bad frames are dropped and the ones after them handled; a failing handler stops only its own frame.
    void malformedFramesAreDroppedAndLaterOnesHandled_data() {
        // Each row is injected as raw text ahead of the valid frames.
        QTest::addColumn<QString>("bad");
        QTest::newRow("not JSON") << "{nope";
        QTest::newRow("not an object") << R"(["MESSAGE_CREATE"])";
        QTest::newRow("type not a text") << R"({"t":5,"d":{}})";
        QTest::newRow("data not an object") << R"({"t":"MESSAGE_CREATE","d":"x"})";
        QTest::newRow("reqId not a text") << R"({"t":"MESSAGE_CREATE","d":{},"reqId":5})";
        // Dropped even though its data is an object, because the frame has no t.
        QTest::newRow("no type") << R"({"d":{"id":"m0"}})";
    }
    // Handlers for one type run in registration order. The first frame's first handler throws,
    // which skips the second handler for that frame only, and the client stays open. TYPING has no
    // listener, and the last frame, sent without d, reaches both handlers as an empty object.
    void malformedFramesAreDroppedAndLaterOnesHandled() {
        QFETCH(QString, bad);
        Harness h;
        QVERIFY(h.open());
        QStringList calls;
        h.client->on(QStringLiteral("MESSAGE_CREATE"), [&](const Json& d) {
            calls << QStringLiteral("first:") + QString::fromUtf8(json::serialize(d));
            // The expected calls show that the client catches this throw and stops only the
            // remaining handlers of this frame.
            if (d.contains("boom")) throw AppError("handler failed");
        });
        h.client->on(QStringLiteral("MESSAGE_CREATE"), [&](const Json&) { calls << QStringLiteral("second"); });
        h.injectText(bad);
        h.inject(obj({{"t", "MESSAGE_CREATE"}, {"d", obj({{"boom", true}})}}));
        h.inject(obj({{"t", "TYPING"}, {"d", obj({})}}));  // nobody listens
        h.inject(obj({{"t", "MESSAGE_CREATE"}}));
        QTRY_COMPARE(calls.size(), 3);
        QCOMPARE(calls, (QStringList{R"(first:{"boom":true})", "first:{}", "second"}));
        QVERIFY(h.client->isOpen());
    }

    // A removed handler gets no later frame, nor the rest of a frame being dispatched when it was removed.
    void removedHandlersGetNothing() {
        Harness h;
        QVERIFY(h.open());
        QStringList calls;
        // Declared before the first handler so its lambda, capturing by reference, sees the id
        // assigned below.
        GatewayClient::HandlerId second = 0;
        const GatewayClient::HandlerId first = h.client->on(QStringLiteral("MESSAGE_CREATE"), [&](const Json& d) {
            calls << QStringLiteral("first");
            // Removing the second handler while the first runs keeps it from being called for the
            // same frame.
            if (d.contains("drop")) h.client->off(second);
        });
        second =
            h.client->on(QStringLiteral("MESSAGE_CREATE"), [&](const Json&) { calls << QStringLiteral("second"); });
        h.client->on(QStringLiteral("TYPING"), [&](const Json&) { calls << QStringLiteral("typing"); });
        QVERIFY(first != second);
        QCOMPARE(h.client->handlerCount(QStringLiteral("MESSAGE_CREATE")), 2);
        h.inject(obj({{"t", "MESSAGE_CREATE"}, {"d", obj({})}}));
        QTRY_COMPARE(calls.size(), 2);
        h.inject(obj({{"t", "MESSAGE_CREATE"}, {"d", obj({{"drop", true}})}}));
        // Only the first handler runs for the drop frame, which makes three calls.
        QTRY_COMPARE(calls.size(), 3);
        QCOMPARE(h.client->handlerCount(QStringLiteral("MESSAGE_CREATE")), 1);
        h.client->off(first);
        // off ignores an id that was already removed and one it never issued.
        h.client->off(first);  // twice, or unknown: nothing happens
        h.client->off(12345);
        h.inject(obj({{"t", "MESSAGE_CREATE"}, {"d", obj({})}}));
        h.inject(obj({{"t", "TYPING"}, {"d", obj({})}}));
        QTRY_COMPARE(calls.size(), 4);
        // With both MESSAGE_CREATE handlers gone, the last MESSAGE_CREATE adds nothing, and TYPING
        // is the fourth call.
        QCOMPARE(calls, (QStringList{"first", "second", "first", "typing"}));
        QCOMPARE(h.client->handlerCount(QStringLiteral("MESSAGE_CREATE")), 0);
    }

    // send() without an open connection drops the frame instead of queuing it. A request made
    // while closed is not sent either, but it still times out after 15000 ms.
    void framesWithoutAnOpenConnectionAreDropped() {
        Harness h;
        h.client->send(QStringLiteral("TYPING"), obj({{"channelId", "c1"}}));  // before the first connect
        QVERIFY(h.open());
        h.client->send(QStringLiteral("STATUS_UPDATE"), obj({{"status", "idle"}}));
        // STATUS_UPDATE is the first frame the service sees, so the TYPING sent before connect was
        // not queued and flushed on open.
        EXPECT_FRAME(h, obj({{"t", "STATUS_UPDATE"}, {"d", obj({{"status", "idle"}})}}));
        h.client->close();
        QTRY_COMPARE(h.service.openConnections(), 0);
        h.client->send(QStringLiteral("VOICE_LEAVE"), obj({}));
        Outcome<Json> out;
        capture(h.client->request(QStringLiteral("VOICE_JOIN"), obj({})), &out);
        QVERIFY(h.quiet());
        h.clock.advance(15000ms);
        QVERIFY(out.failure<TimeoutError>());
    }

    // Silence is checked every 100 ms of real time here. A connection that stops carrying bytes (a stalled relay
    // keeps it open but silent, the pings unanswered) is given up and reopened by the usual back-off, whether it
    // stalled after "READY" or while opening; a quiet connection whose pings are answered stays.
    void deadConnectionIsNoticedAndReopened_data() {
        QTest::addColumn<QString>("stall");  // "open", "ready" or "" (never)
        QTest::newRow("stalled after READY") << QStringLiteral("ready");
        QTest::newRow("stalled while opening") << QStringLiteral("open");
        QTest::newRow("quiet but answering pings") << QString();
    }
    void deadConnectionIsNoticedAndReopened() {
        QFETCH(QString, stall);
        // Relayed, so the proxy can keep the connection open while passing no bytes.
        Harness h(true);
        // Shortens the interval between liveness checks.
        h.client->setLivenessCheck(100ms);
        // Counts connectedChanged emissions: one for READY, and one more when a connection that
        // was ready is lost.
        QSignalSpy changes(h.client.get(), &GatewayClient::connectedChanged);
        if (stall == u"open") {
            // Stalled before connecting, so this connection never carries READY and never becomes
            // connected.
            h.proxy->stall();
            h.client->connect();
        } else {
            QVERIFY(h.open());
            h.inject(obj({{"t", "READY"}, {"d", obj({})}}));
            QTRY_VERIFY(h.client->isConnected());
            QCOMPARE(changes.size(), 1);
            if (stall == u"ready") h.proxy->stall();
        }
        if (stall.isEmpty()) {
            QTest::qWait(1000);  // ten silent check intervals
            QVERIFY(h.client->isConnected());
            QVERIFY(!h.client->reconnectPending());
            // Still one accepted connection at the proxy, so no reconnect took place.
            QCOMPARE(h.proxy->accepted(), 1);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(h.client->reconnectPending(), 3000);
        QCOMPARE(h.client->silentChecks(), 2);  // a ping first, then one more silent interval
        QVERIFY(!h.client->isConnected());
        // Both stalled cases wait 1000 ms before the first reconnect.
        QCOMPARE(h.clock.nextDueInMicros() / 1000, std::int64_t(1000));
        // A connection stalled while opening never became connected, so nothing is emitted; after
        // READY the flag went up and then down.
        QCOMPARE(changes.size(), stall == u"ready" ? 2 : 0);

        // Resumed before the reconnect fires so the new connection can carry bytes; the proxy
        // reaching 2 accepted connections shows the reconnect went through it.
        h.proxy->resume();
        h.clock.advance(1000ms);
        QTRY_COMPARE(h.proxy->accepted(), 2);
        QTRY_VERIFY(h.client->isOpen());
        QTRY_VERIFY(h.service.openConnections() >= 1);
        h.inject(obj({{"t", "READY"}, {"d", obj({})}}));
        QTRY_VERIFY(h.client->isConnected());
    }

    // The connected flag follows "READY" and the loss of the connection, also a cut without any close.
    void connectedFollowsReadyAndTheLoss_data() {
        QTest::addColumn<QString>("loss");
        QTest::newRow("closed by the service") << QStringLiteral("close");
        QTest::newRow("cut on the way") << QStringLiteral("cut");
        QTest::newRow("closed by the client") << QStringLiteral("client");
    }
    // Connected means READY arrived on the open connection. The flag drops on a service close, on
    // a cut the client learns of only from its socket, and on the client's own close; only the
    // client's own close leaves no reconnect pending.
    void connectedFollowsReadyAndTheLoss() {
        QFETCH(QString, loss);
        Harness h(true);
        QVERIFY(h.open());
        QTest::qWait(30);
        QVERIFY(!h.client->isConnected());  // open, but not yet identified
        h.inject(obj({{"t", "READY"}, {"d", obj({})}}));
        QTRY_VERIFY(h.client->isConnected());
        if (loss == u"close") h.service.closeGateway(1000);
        if (loss == u"cut") h.proxy->cut();
        if (loss == u"client") h.client->close();
        QTRY_VERIFY(!h.client->isConnected());
        QCOMPARE(h.client->reconnectPending(), loss != u"client");
    }

    // A flood of frames in one read is handled in order, in slices, with the event loop turning in between. Each
    // handler costs at least 0.1 ms of this thread's time, so no slice within the budget holds more than budget / 0.1
    // ms frames, however slow or busy the machine; handling all of them takes half a second.
    void floodIsHandledInSlices() {
        Harness h;
        QVERIFY(h.open());
        constexpr int kFrames = 5000;
        constexpr double kHandlerMs = 0.1;
        int handled = 0;
        bool inOrder = true;
        h.client->on(QStringLiteral("TYPING"), [&](const Json& d) {
            // Each frame carries its index, so one frame handled out of order or skipped turns
            // inOrder false for good.
            inOrder = inOrder && d.value("n", -1) == handled;
            ++handled;
            // Busy-waits on this thread's CPU time rather than wall time, so being descheduled
            // does not shorten a handler's cost.
            const double until = threadCpuMs() + kHandlerMs;
            while (threadCpuMs() < until) {
            }
        });
        // The loop's turns while the flood is handled, and the most frames handled between two of them.
        int mostBetweenTurns = 0, atTurn = 0;
        // A zero-interval timer fires once per turn of the loop, which measures how many frames
        // are handled between turns.
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            mostBetweenTurns = std::max(mostBetweenTurns, handled - atTurn);
            atTurn = handled;
        });
        turn.start();
        // All frames are pushed at once, so the client may receive many of them in a single read.
        for (int n = 0; n < kFrames; ++n) h.inject(obj({{"t", "TYPING"}, {"d", obj({{"n", n}})}}));
        QTRY_COMPARE_WITH_TIMEOUT(handled, kFrames, 30000);
        turn.stop();
        QVERIFY(inOrder);
        // The most frames one slice can hold is the budget divided by the handler cost, plus one
        // for the frame that crosses the budget; a budget of 5 ms would give 5 / 0.1 + 1 = 51.
        const int perSlice =
            int(std::chrono::duration<double, std::milli>(GatewayClient::kSliceBudget).count() / kHandlerMs) + 1;
        QVERIFY2(h.client->longestSlice() <= perSlice,
                 qPrintable(QStringLiteral("%1 frames in one slice").arg(h.client->longestSlice())));
        // A turn of the loop may run a slice of its own and a read's before this timer's turn comes.
        QVERIFY2(mostBetweenTurns <= 4 * perSlice,
                 qPrintable(QStringLiteral("%1 frames between two turns of the loop").arg(mostBetweenTurns)));
    }

    // Opening again on an open client moves it to a new connection, and the service ends with one
    // open connection. The old connection's end schedules no reconnect and leaves back-off at 1000
    // ms.
    void connectReplacesTheConnectionAndIgnoresTheOldOnesEnd() {
        Harness h;
        QVERIFY(h.open());
        QVERIFY(h.open());
        QTRY_COMPARE(h.service.openConnections(), 1);
        QTest::qWait(30);
        QVERIFY(!h.client->reconnectPending());
        QCOMPARE(h.client->backoff(), 1000);
        QVERIFY(h.client->isOpen());
    }
};

// Runs the test class without a GUI application; the included moc file supplies the Q_OBJECT code
// for a class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestGatewayClient)
#include "test_gateway_client.moc"
