/*
 * Drives the REST client against a scripted in-process service and checks what went over the wire
 * and what the caller got back. Each test builds a Fixture (fake clock, scripted service,
 * in-memory secure store installed as the SecureStorage backend, client pointed at the service),
 * starts one or more client calls through capture() into Outcome objects, then polls with QTRY_*
 * until each is done before reading the recorded requests, the value or the exception. Data-driven
 * tests pair a `_data` slot that declares columns and rows with the slot of the same name that
 * QFETCHes them; the Operation column lets a row choose which client call to make. Tokens live
 * under the "access_token" and "refresh_token" keys of the store, which tests both seed and read
 * back.
 */
#include "core/api_client.h"
#include "core/memory_secure_store.h"
#include "core/secure_transport.h"
#include "outcome.h"
#include "scripted/scripted_service.h"
#include "support/await_task.h"
#include "support/fake_clock.h"

#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include "support/qt_test.h"

using scripted::Reply;
using namespace std::chrono_literals;

namespace {

// Keys are written with operator[], so a repeated key keeps its last value. The same helper builds
// scripted reply bodies and expected bodies, so both sides of a comparison are the same Json type.
Json obj(std::initializer_list<std::pair<const char*, Json>> entries) {
    Json out = Json::object();
    for (const auto& [k, v] : entries) out[k] = v;
    return out;
}

using Operation = std::function<QCoro::Task<ApiResponse>(ApiClient&)>;

// One client against one scripted service, with tokens in an in-memory secure store.
struct Fixture {
    // Handed to the client by reference; tests call advance() on it to reach deadlines without
    // waiting in real time.
    FakeClock clock;
    scripted::Service service;
    // Shared pointer because the same store is both installed as the storage backend and kept here
    // for the tests to seed and inspect directly.
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    // Members are built in declaration order, so service already exists when its restBase() is
    // read here; moving this line above service would read an unbuilt object.
    ApiClient api{service.restBase(), clock};

    // The body runs after every member is built, so the client exists before this store is
    // installed; the tests rely on tokens being looked up when a request goes out, not when the
    // client is made.
    Fixture() { SecureStorage::setBackend(store); }
    // An empty argument leaves that key absent instead of storing an empty token, which is how a
    // row stands for having no refresh token at all.
    void tokens(const QString& access, const QString& refresh) {
        if (!access.isEmpty()) store->entries()[QStringLiteral("access_token")] = access;
        if (!refresh.isEmpty()) store->entries()[QStringLiteral("refresh_token")] = refresh;
    }
    QString stored(const char* key) {
        auto it = store->entries().find(QString::fromLatin1(key));
        return it == store->entries().end() ? QStringLiteral("<none>") : it->second;
    }
    // Every route answers 401 unless the request carries the token "new".
    void acceptOnly(const QByteArray& bearer, Reply otherwise = Reply::error(401, QStringLiteral("first"))) {
        // Captures by value because the responder is called long after this method returns.
        // Returning nullopt for the refresh route leaves that route to the reply the test scripts
        // for it; every other route passes only for the exact bearer header given here.
        service.responder = [bearer, otherwise](const scripted::Request& r) -> std::optional<Reply> {
            if (r.path == "/auth/refresh") return std::nullopt;
            if (r.header("authorization") == bearer) return Reply::json(200, obj({{"ok", true}}));
            return otherwise;
        };
    }
    // Counts the refresh POSTs the service received; tests use it to show that several 401s shared
    // a single refresh.
    int refreshes() const { return int(service.requestsTo("POST", "/auth/refresh").size()); }
};

}  // namespace

// Lets QTest data columns hold these types; QFETCH of an Operation or Reply needs the
// registration.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Reply)

class TestApiClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first call runs with an empty store and must send no authorization header at all;
    // storing a token afterwards, on the same client, must show up in the very next request as
    // "Bearer abc", which proves the token is read for each request rather than cached.
    void bearerTokenIsReadForEveryRequest() {
        Fixture f;
        f.service.reply("GET", "/users/me", Reply::json(200, obj({{"id", "u1"}})));
        Outcome<ApiResponse> first;
        capture(f.api.me(), &first);
        QTRY_VERIFY(first.done);
        QVERIFY(!f.service.requests().at(0).hasHeader("authorization"));
        QCOMPARE(first.value->status, 200);
        QCOMPARE(first.value->body, obj({{"id", "u1"}}));

        f.tokens(QStringLiteral("abc"), {});
        Outcome<ApiResponse> second;
        capture(f.api.me(), &second);
        QTRY_VERIFY(second.done);
        QCOMPARE(f.service.requests().at(1).header("authorization"), QByteArray("Bearer abc"));
    }

    // The status column is both the expected ApiError status and a switch: 0 means no HTTP reply
    // arrived, which must surface as NetworkError instead.
    void failureWithoutReplyIsToldApartFromAnErrorStatus_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("status");  // 0: no reply
        QTest::addColumn<QString>("code");
        QTest::newRow("404 with service error")
            << Reply::error(404, QStringLiteral("unknown_user")) << 404 << QStringLiteral("unknown_user");
        // Built field by field so the 500 carries no body, hence no error code; the expected code
        // is an empty string.
        QTest::newRow("500 without body") << Reply{500, {}, {}, 0, false} << 500 << QString();
        // The code comes from the body's "error" field even when other keys sit beside it.
        QTest::newRow("429 with reason") << Reply::json(429, obj({{"error", "rate_limited"}, {"retryAfterSeconds", 3}}))
                                         << 429 << QStringLiteral("rate_limited");
        QTest::newRow("connection dropped") << Reply::dropped() << 0 << QString();
    }
    // Traced per row: a 404 gives ApiError with status 404 and code "unknown_user"; the dropped
    // connection gives NetworkError and no ApiError. In every row value stays empty, because
    // capture only fills it when the awaited task returned normally.
    void failureWithoutReplyIsToldApartFromAnErrorStatus() {
        QFETCH(Reply, reply);
        QFETCH(int, status);
        QFETCH(QString, code);
        Fixture f;
        f.service.reply("GET", "/friends", reply);
        Outcome<ApiResponse> out;
        capture(f.api.friends(), &out);
        QTRY_VERIFY(out.done);
        QVERIFY(!out.value);
        if (status == 0) {
            QVERIFY(out.failure<NetworkError>());
            QVERIFY(!out.failure<ApiError>());
        } else {
            auto e = out.failure<ApiError>();
            QVERIFY(e);
            QCOMPARE(e->status, status);
            QCOMPARE(e->code(), code);
        }
    }

    // The phase time-outs count stalls only: a reply that keeps trickling, or one held back after the request went
    // out, still ends once the whole request has run for its deadline, and as a failure without a reply.
    void everyRequestEndsByItsOverallDeadline_data() {
        // A single reply column; each row stands for a different way a transfer can run long
        // without ever stalling outright.
        QTest::addColumn<Reply>("reply");
        const Json big = obj({{"padding", std::string(4000, 'x')}});
        // About 4000 padding bytes at one byte per 20 ms would take some 80 seconds, yet the
        // stream never pauses long enough for a stall time-out, so only the overall deadline can
        // end it.
        QTest::newRow("body trickles a byte every 20 ms") << Reply::json(200, big).trickled(20);
        // The headers are held back far longer than the test runs, so again nothing but the
        // overall deadline can end the request.
        QTest::newRow("headers never come") << Reply::json(200).after(600'000);
    }
    // The fake clock is moved to one second short of kRequestDeadline and the request must still
    // be running; only after the last second may it end, and as a NetworkError. Splitting the
    // advance this way catches a deadline that fires early as well as one that never fires.
    void everyRequestEndsByItsOverallDeadline() {
        QFETCH(Reply, reply);
        Fixture f;
        f.service.reply("GET", "/friends", reply);
        Outcome<ApiResponse> out;
        capture(f.api.friends(), &out);
        // Waits until the service has recorded the request, so the deadline is measured from a
        // request that really went out.
        QTRY_VERIFY(f.service.requests().size() == 1);
        QTest::qWait(100);  // well into the transfer, with bytes still coming or none at all
        f.clock.advance(ApiClient::kRequestDeadline - 1s);
        // qWait spins the event loop so the client can react to the advanced clock; without it the
        // not-done check could pass only because no event had been processed yet.
        QTest::qWait(100);
        QVERIFY(!out.done);
        f.clock.advance(1s);
        // The 3000 ms allowance is real time for the client to notice the deadline and finish, not
        // time on the fake clock.
        QTRY_VERIFY_WITH_TIMEOUT(out.done, 3000);
        QVERIFY(out.failure<NetworkError>());
    }

    // Listening on port 0 makes the system pick a free port; closing the probe leaves nothing
    // listening there, so the connection is refused and must come back as NetworkError rather than
    // an ApiError.
    void nothingListeningIsANetworkError() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        FakeClock clock;
        // No Fixture here, so the backend is installed by hand; the store is empty and the request
        // goes out without a token.
        SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
        ApiClient api(QStringLiteral("http://127.0.0.1:%1/api").arg(port), clock);
        Outcome<ApiResponse> out;
        capture(api.me(), &out);
        QTRY_VERIFY(out.done);
        QVERIFY(out.failure<NetworkError>());
    }

    // refreshAfter is the refresh token expected in the store afterwards: replaced by "r2" when
    // the reply carries one, left as "r1" when the key is missing or null.
    void concurrent401sShareOneRefreshAndRetryWithTheNewToken_data() {
        QTest::addColumn<Json>("refreshReply");
        QTest::addColumn<QString>("refreshAfter");
        QTest::newRow("both tokens renewed")
            << obj({{"accessToken", "new"}, {"refreshToken", "r2"}}) << QStringLiteral("r2");
        QTest::newRow("no refresh token in reply") << obj({{"accessToken", "new"}}) << QStringLiteral("r1");
        QTest::newRow("null refresh token")
            << obj({{"accessToken", "new"}, {"refreshToken", nullptr}}) << QStringLiteral("r1");
    }
    // Three different calls all get 401 while sending "Bearer old"; the 300 delay on the refresh
    // reply keeps it in flight until every 401 has arrived. Expected result: one refresh carrying
    // the stored "r1", each route sent exactly twice (old token, then new), every call succeeding
    // and the new access token stored.
    void concurrent401sShareOneRefreshAndRetryWithTheNewToken() {
        QFETCH(Json, refreshReply);
        QFETCH(QString, refreshAfter);
        Fixture f;
        f.tokens(QStringLiteral("old"), QStringLiteral("r1"));
        f.acceptOnly("Bearer new");
        // Slow enough that all three 401s meet the refresh while it runs.
        f.service.reply("POST", "/auth/refresh", Reply::json(200, refreshReply).after(300));

        Outcome<ApiResponse> a, b, c;
        capture(f.api.me(), &a);
        capture(f.api.friends(), &b);
        capture(f.api.myServers(), &c);
        QTRY_VERIFY(a.done && b.done && c.done);
        QVERIFY(a.value && b.value && c.value);

        QCOMPARE(f.refreshes(), 1);
        // Compares raw bytes, so the refresh body must be compact JSON holding only the refresh
        // token.
        QCOMPARE(f.service.requestsTo("POST", "/auth/refresh").at(0).body, QByteArray(R"({"refreshToken":"r1"})"));
        // Each string literal converts to a QByteArray for the requestsTo lookup.
        for (const QByteArray path : {"/users/me", "/friends", "/servers"}) {
            const auto sent = f.service.requestsTo("GET", path);
            QCOMPARE(sent.size(), std::size_t(2));
            QCOMPARE(sent.at(0).header("authorization"), QByteArray("Bearer old"));
            QCOMPARE(sent.at(1).header("authorization"), QByteArray("Bearer new"));
        }
        QCOMPARE(f.stored("access_token"), QStringLiteral("new"));
        QCOMPARE(f.stored("refresh_token"), refreshAfter);
    }

    // A challenge header on the 401 must not keep the transport from handing the 401 over (and so the refresh).
    void unauthorizedWithChallengeStillRefreshes_data() {
        // Challenge values covering a bearer realm, a bearer error, a different scheme and two
        // schemes in one header.
        QTest::addColumn<QByteArray>("challenge");
        QTest::newRow("bearer realm") << QByteArray(R"(Bearer realm="api")");
        QTest::newRow("bearer invalid token") << QByteArray(R"(Bearer realm="api", error="invalid_token")");
        QTest::newRow("basic") << QByteArray(R"(Basic realm="front end")");
        QTest::newRow("two schemes") << QByteArray(R"(Bearer, Basic realm="x")");
    }
    // Only the 401 replies carry the challenge; the refresh answers with "new", and the retried
    // request must get the accepted body with exactly one refresh and two sends of /users/me.
    void unauthorizedWithChallengeStillRefreshes() {
        QFETCH(QByteArray, challenge);
        Fixture f;
        f.tokens(QStringLiteral("old"), QStringLiteral("r1"));
        f.acceptOnly("Bearer new",
                     Reply::error(401, QStringLiteral("expired")).withHeader("WWW-Authenticate", challenge));
        f.service.reply("POST", "/auth/refresh", Reply::json(200, obj({{"accessToken", "new"}})));
        Outcome<ApiResponse> out;
        capture(f.api.me(), &out);
        QTRY_VERIFY(out.done);
        QVERIFY(out.value);
        QCOMPARE(out.value->body, obj({{"ok", true}}));
        QCOMPARE(f.refreshes(), 1);
        const auto sent = f.service.requestsTo("GET", "/users/me");
        QCOMPARE(sent.size(), std::size_t(2));
        QCOMPARE(sent.at(1).header("authorization"), QByteArray("Bearer new"));
    }

    // Without a length, front ends answer 411; a request with a body says its own length.
    void requestSaysItsLength_data() {
        // Each row names a client call, the method it must use and the exact Content-Length header
        // text expected.
        QTest::addColumn<Operation>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("length");
        QTest::newRow("POST without body")
            << Operation([](ApiClient& a) { return a.setupTotp(); }) << QByteArray("POST") << QByteArray("0");
        QTest::newRow("POST join without body")
            << Operation([](ApiClient& a) { return a.joinInvite("c1"); }) << QByteArray("POST") << QByteArray("0");
        QTest::newRow("DELETE server") << Operation([](ApiClient& a) { return a.deleteServer("s1"); })
                                       << QByteArray("DELETE") << QByteArray("0");
        QTest::newRow("DELETE reaction") << Operation([](ApiClient& a) { return a.removeReaction("m1", "x"); })
                                         << QByteArray("DELETE") << QByteArray("0");
        // sizeof counts the literal's terminating NUL, so subtracting one gives the 15 bytes of
        // the JSON body sent for "u1".
        QTest::newRow("POST with body") << Operation([](ApiClient& a) { return a.openDm("u1"); }) << QByteArray("POST")
                                        << QByteArray::number(qsizetype(sizeof(R"({"userId":"u1"})") - 1));
    }
    // The fallback answers any route with 200, so no row needs its own scripted route; a bodiless
    // POST or DELETE must still carry a length of "0".
    void requestSaysItsLength() {
        QFETCH(Operation, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, length);
        Fixture f;
        f.service.fallback = Reply::json(200, obj({{"ok", true}}));
        Outcome<ApiResponse> out;
        capture(op(f.api), &out);
        QTRY_VERIFY(out.done);
        QVERIFY(out.value);
        QCOMPARE(f.service.requests().size(), std::size_t(1));
        QCOMPARE(f.service.requests().at(0).method, method);
        QCOMPARE(f.service.requests().at(0).header("content-length"), length);
    }

    // Two one-shot 401s are queued, so the first send gets "first" and the retry after the refresh
    // gets "second". The second 401 must reach the caller unchanged, with one refresh and two
    // sends in total, so a token that keeps failing cannot loop through refreshes.
    void secondUnauthorizedAfterRefreshReachesTheCaller() {
        Fixture f;
        f.tokens(QStringLiteral("old"), QStringLiteral("r1"));
        f.service.replyOnce("GET", "/users/me", Reply::error(401, QStringLiteral("first")));
        f.service.replyOnce("GET", "/users/me", Reply::error(401, QStringLiteral("second")));
        f.service.reply("POST", "/auth/refresh", Reply::json(200, obj({{"accessToken", "new"}})));
        Outcome<ApiResponse> out;
        capture(f.api.me(), &out);
        QTRY_VERIFY(out.done);
        auto e = out.failure<ApiError>();
        QVERIFY(e);
        QCOMPARE(e->status, 401);
        QCOMPARE(e->code(), QStringLiteral("second"));
        QCOMPARE(f.refreshes(), 1);
        QCOMPARE(f.service.requestsTo("GET", "/users/me").size(), std::size_t(2));
    }

    // Every way a refresh can fail; no waiting request is sent again. Only a refusal (or nothing to refresh with)
    // hands each its own first 401, the answer that ends a session; a refresh without a reply is a network failure,
    // and one the service could not serve hands on its own failure.
    void failedRefreshIsNotSentAgain_data() {
        // Columns: whether a refresh token is stored, the refresh reply, how many refresh requests
        // are expected (-1 for at least one), the failure each waiting call must see, and how
        // often onRefreshRefused fires.
        QTest::addColumn<bool>("refreshTokenStored");
        QTest::addColumn<Reply>("refreshReply");
        QTest::addColumn<int>("refreshRequests");
        QTest::addColumn<QString>("failure");  // "first 401", "no reply" or "its own"
        QTest::addColumn<int>("refusals");     // how often the client's owner is told the session was refused
        const QString first = QStringLiteral("first 401"), own = QStringLiteral("its own");
        // With no refresh token stored no refresh is sent at all, and each call gets its own first
        // 401 without anyone being told of a refusal.
        QTest::newRow("signed out: no refresh token")
            << false << Reply::json(200, obj({{"accessToken", "x"}})) << 0 << first << 0;
        // A 401 or 403 on the refresh counts as a refusal: the owner is told once even though two
        // requests were waiting.
        QTest::newRow("refresh answered 401")
            << true << Reply::error(401, QStringLiteral("expired")) << 1 << first << 1;
        QTest::newRow("refresh answered 403")
            << true << Reply::error(403, QStringLiteral("revoked")) << 1 << first << 1;
        // A 500 and successful replies without a usable access token are failures of the refresh
        // itself, not refusals, so nobody is told and no 401 is handed on.
        QTest::newRow("refresh answered 500") << true << Reply::error(500, QStringLiteral("oops")) << 1 << own << 0;
        QTest::newRow("no access token") << true << Reply::json(200, obj({{"refreshToken", "r2"}})) << 1 << own << 0;
        QTest::newRow("access token not a text")
            << true << Reply::json(200, obj({{"accessToken", 5}})) << 1 << own << 0;
        // The transport may send a request once more when a reused connection drops; hence "at least one" (-1).
        QTest::newRow("refresh connection dropped")
            << true << Reply::dropped() << -1 << QStringLiteral("no reply") << 0;
    }
    // Two unrelated calls (profile and login) both get 401 on the old token, and the refresh reply
    // is delayed 200 so both wait on the same refresh. Whatever the row, each route is sent
    // exactly once and the stored access token stays "old".
    void failedRefreshIsNotSentAgain() {
        QFETCH(bool, refreshTokenStored);
        QFETCH(Reply, refreshReply);
        QFETCH(int, refreshRequests);
        QFETCH(QString, failure);
        QFETCH(int, refusals);
        Fixture f;
        int told = 0;
        // Counts each call of the refusal callback so the row's refusals column can be checked.
        f.api.onRefreshRefused = [&told] { ++told; };
        f.tokens(QStringLiteral("old"), refreshTokenStored ? QStringLiteral("r1") : QString());
        f.acceptOnly("Bearer x");
        f.service.reply("POST", "/auth/refresh", refreshReply.after(200));
        Outcome<ApiResponse> a, b;
        capture(f.api.me(), &a);
        capture(f.api.login(obj({{"username", "ann"}})), &b);
        QTRY_VERIFY(a.done && b.done);
        for (auto* out : {&a, &b}) {
            QVERIFY(!out->value);
            const auto e = out->failure<ApiError>();
            if (failure == u"first 401") {
                QVERIFY(e);
                QCOMPARE(e->status, 401);
                QCOMPARE(e->code(), QStringLiteral("first"));
            } else if (failure == u"no reply") {
                QVERIFY(out->failure<NetworkError>());
            } else {
                // An ApiError may come through in these rows, but never with status 401, and never
                // alongside a NetworkError.
                QVERIFY2(!e || e->status != 401, "only a refused session hands on a 401");
                QVERIFY(!out->failure<NetworkError>());
            }
        }
        // A negative count means the dropped-connection row, where the transport may resend, so
        // one or more refreshes are accepted.
        if (refreshRequests >= 0) {
            QCOMPARE(f.refreshes(), refreshRequests);
        } else {
            QVERIFY(f.refreshes() >= 1);
        }
        QCOMPARE(told, refusals);
        QCOMPARE(f.service.requestsTo("GET", "/users/me").size(), std::size_t(1));
        QCOMPARE(f.service.requestsTo("POST", "/auth/login").size(), std::size_t(1));
        QCOMPARE(f.stored("access_token"), QStringLiteral("old"));
    }

    // A refused refresh ends the session only when the token it sent is still the stored one. When another client
    // renewed the pair meanwhile (the service has spent the token it used), the request goes once more with the
    // stored pair; when the session ended meanwhile, nothing is written and nobody is told.
    void refusedRefreshEndsOnlyTheSessionItWasFor_data() {
        // Columns: what the test does to the store while the refusal is held, whether the call
        // ends up succeeding, and how often the owner is told of a refusal.
        QTest::addColumn<QString>("meanwhile");  // what happens while the refusal is on its way
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("refusals");
        QTest::newRow("nothing: the stored token was refused") << QStringLiteral("nothing") << false << 1;
        QTest::newRow("another client renewed the pair") << QStringLiteral("renewed") << true << 0;
        QTest::newRow("signed out") << QStringLiteral("signed out") << false << 0;
    }
    // The refusal is held by the service until the test has changed the store. Traced per row:
    // with nothing changed the sent "r1" is still stored, so the owner is told once and the 401 is
    // returned; after a renewal to "other" the request goes again with "Bearer other", which the
    // responder accepts; after a sign-out nothing is written and nobody is told.
    void refusedRefreshEndsOnlyTheSessionItWasFor() {
        QFETCH(QString, meanwhile);
        QFETCH(bool, succeeds);
        QFETCH(int, refusals);
        Fixture f;
        int told = 0;
        f.api.onRefreshRefused = [&told] { ++told; };
        f.tokens(QStringLiteral("old"), QStringLiteral("r1"));
        f.acceptOnly("Bearer other");
        f.service.reply("POST", "/auth/refresh", Reply::error(401, QStringLiteral("invalid_refresh_token")).heldBack());
        Outcome<ApiResponse> out;
        capture(f.api.me(), &out);
        // Waits until the service is holding the refresh reply, so the refresh request has already
        // gone out with "r1" before the store changes.
        QTRY_COMPARE(f.service.heldReplies(), 1);
        if (meanwhile == u"renewed") {
            f.tokens(QStringLiteral("other"), QStringLiteral("r-other"));
        } else if (meanwhile == u"signed out") {
            // Runs the deletion to completion before the reply is released, so the store is empty
            // when the refusal lands.
            awaitTask(SecureStorage::deleteAll());
        }
        f.service.releaseHeld();
        QTRY_VERIFY(out.done);
        QCOMPARE(bool(out.value), succeeds);
        // Dereferenced only when a failure is expected, since in the succeeding row there is no
        // error to read.
        if (!succeeds) QCOMPARE(out.failure<ApiError>()->status, 401);
        QCOMPARE(told, refusals);
        QCOMPARE(f.refreshes(), 1);
        const auto sent = f.service.requestsTo("GET", "/users/me");
        QCOMPARE(sent.size(), std::size_t(succeeds ? 2 : 1));
        if (succeeds) QCOMPARE(sent.at(1).header("authorization"), QByteArray("Bearer other"));
    }

    // A request that went out with a token another client has renewed since is sent again with the stored one: the
    // refresh token that came with it is the stored one, and spending it again would only race the other client.
    void requestWithAnOlderTokenIsSentAgainWithoutRefreshing() {
        // Only the first /users/me reply is held back; later sends get the 200 scripted after it.
        // The store is changed to "new" while the 401 is held, so on release the client sees its
        // request used an older token and resends with the stored one, with zero refreshes.
        Fixture f;
        f.tokens(QStringLiteral("old"), QStringLiteral("r1"));
        f.service.replyOnce("GET", "/users/me", Reply::error(401, QStringLiteral("token_expired")).heldBack());
        f.service.reply("GET", "/users/me", Reply::json(200, obj({{"id", "u1"}})));
        Outcome<ApiResponse> out;
        capture(f.api.me(), &out);
        QTRY_COMPARE(f.service.heldReplies(), 1);
        f.tokens(QStringLiteral("new"), QStringLiteral("r2"));
        f.service.releaseHeld();
        QTRY_VERIFY(out.done);
        QVERIFY(out.value);
        QCOMPARE(f.refreshes(), 0);
        QCOMPARE(f.service.requestsTo("GET", "/users/me").at(1).header("authorization"), QByteArray("Bearer new"));
    }

    // A refresh reply that lands after a sign-out writes nothing: no token of the ended session comes back on disk,
    // and a session signed in since keeps its own.
    void lateRefreshReplyWritesNothingAfterSignOut_data() {
        // One row leaves the store empty after the sign-out, the other stores another account's
        // tokens before the late reply arrives.
        QTest::addColumn<bool>("signedInAgain");
        QTest::newRow("signed out, nobody signed in") << false;
        QTest::newRow("signed out, another account signed in") << true;
    }
    // The refresh succeeds but its reply is held until after deleteAll (and, in one row, a new
    // sign-in). On release the caller gets the original 401 and the store holds either nothing or
    // the new account's tokens, never "late" or "r-late".
    void lateRefreshReplyWritesNothingAfterSignOut() {
        QFETCH(bool, signedInAgain);
        Fixture f;
        f.tokens(QStringLiteral("old"), QStringLiteral("r1"));
        f.service.reply("GET", "/users/me", Reply::error(401, QStringLiteral("token_expired")));
        f.service.reply("POST", "/auth/refresh",
                        Reply::json(200, obj({{"accessToken", "late"}, {"refreshToken", "r-late"}})).heldBack());
        Outcome<ApiResponse> out;
        capture(f.api.me(), &out);
        QTRY_COMPARE(f.service.heldReplies(), 1);
        awaitTask(SecureStorage::deleteAll());
        if (signedInAgain) f.tokens(QStringLiteral("bob"), QStringLiteral("r-bob"));
        f.service.releaseHeld();
        QTRY_VERIFY(out.done);
        QCOMPARE(out.failure<ApiError>()->status, 401);
        QCOMPARE(f.stored("access_token"), signedInAgain ? QStringLiteral("bob") : QStringLiteral("<none>"));
        QCOMPARE(f.stored("refresh_token"), signedInAgain ? QStringLiteral("r-bob") : QStringLiteral("<none>"));
        // Not sent again, with anybody's token.
        QCOMPARE(f.service.requestsTo("GET", "/users/me").size(), std::size_t(1));
    }

    // The upload hits 401, the refresh yields "new" and the upload is retried; both multipart
    // sends must carry the same single part, so the file body cannot have been used up by the
    // first send.
    void retriedUploadSendsTheFileAgain() {
        Fixture f;
        f.tokens(QStringLiteral("old"), QStringLiteral("r1"));
        f.acceptOnly("Bearer new");
        f.service.reply("POST", "/auth/refresh", Reply::json(200, obj({{"accessToken", "new"}})));
        // The length is passed explicitly because the bytes contain a NUL, where a plain C-string
        // constructor would stop; carriage return, line feed and NUL in the data make any text
        // handling of the body show up in the comparison.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\1binary", 16);
        Outcome<ApiResponse> out;
        capture(f.api.uploadAvatar(png, QStringLiteral("me.PNG")), &out);
        QTRY_VERIFY(out.done);
        QVERIFY(out.value);
        const auto sent = f.service.requestsTo("POST", "/users/me/avatar");
        QCOMPARE(sent.size(), std::size_t(2));
        for (const auto& r : sent) {
            QCOMPARE(r.parts.size(), std::size_t(1));
            QCOMPARE(r.parts.at(0).name, QByteArray("avatar"));
            QCOMPARE(r.parts.at(0).fileName, QByteArray("me.PNG"));
            QCOMPARE(r.parts.at(0).contentType, QByteArray("image/png"));
            QCOMPARE(r.parts.at(0).body, png);
        }
    }

    // sentName holds the file name expected on the wire; empty means the name as given, encoded as
    // UTF-8.
    void uploadPartCarriesTheTypeNamedByTheExtension_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("sentName");  // empty: the name as given
        // The quote, carriage return and line feed are percent-encoded so they cannot close the
        // quoted name or begin a new header line; the colon and spaces stay, and the type still
        // follows from the trailing ".png".
        QTest::newRow("quote and line break cannot end the part header")
            << QStringLiteral("a\"b\r\nX: y.png") << QByteArray("image/png") << QByteArray("a%22b%0D%0AX: y.png");
        QTest::newRow("png") << QStringLiteral("a.png") << QByteArray("image/png") << QByteArray();
        QTest::newRow("jpg") << QStringLiteral("photo.jpg") << QByteArray("image/jpeg") << QByteArray();
        // Extensions are matched without regard to case.
        QTest::newRow("JPEG upper case") << QStringLiteral("photo.JPEG") << QByteArray("image/jpeg") << QByteArray();
        QTest::newRow("webp") << QStringLiteral("x.webp") << QByteArray("image/webp") << QByteArray();
        // Only the part after the last dot counts as the extension.
        QTest::newRow("gif") << QStringLiteral("x.y.gif") << QByteArray("image/gif") << QByteArray();
        QTest::newRow("other extension") << QStringLiteral("notes.txt") << QByteArray("application/octet-stream")
                                         << QByteArray();
        // A name without a dot has no extension, even when the whole name reads like one.
        QTest::newRow("no extension") << QStringLiteral("png") << QByteArray("application/octet-stream")
                                      << QByteArray();
    }
    // The server id "s 1" must arrive as "s%201" in the path, since the reply is scripted only
    // under that encoded path. The content type must begin with multipart/form-data, and the
    // single part is named "icon" whatever the file.
    void uploadPartCarriesTheTypeNamedByTheExtension() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, sentName);
        Fixture f;
        f.service.reply("POST", "/servers/s%201/icon", Reply::json(200));
        Outcome<ApiResponse> out;
        capture(f.api.uploadServerIcon(QStringLiteral("s 1"), QByteArray("bytes"), fileName), &out);
        QTRY_VERIFY(out.done);
        QVERIFY(out.value);
        const auto& r = f.service.requests().at(0);
        QVERIFY(r.header("content-type").startsWith("multipart/form-data"));
        QCOMPARE(r.parts.size(), std::size_t(1));
        QCOMPARE(r.parts.at(0).name, QByteArray("icon"));
        QCOMPARE(r.parts.at(0).fileName, sentName.isEmpty() ? fileName.toUtf8() : sentName);
        QCOMPARE(r.parts.at(0).contentType, contentType);
        QCOMPARE(r.parts.at(0).body, QByteArray("bytes"));
    }

    // Routes whose path carries outside values or whose body has fixed or null keys: what goes over the wire.
    void requestGoesOutExactly_data() {
        // Columns: the call, then the method, the path as received (still encoded), the raw query
        // and the exact body bytes expected.
        QTest::addColumn<Operation>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("body");
        // query is the last parameter with an empty default, so only the rows that test a query
        // have to give one.
        auto row = [](const char* name, Operation op, const char* method, const char* path, const char* body,
                      const char* query = "") {
            QTest::newRow(name) << op << QByteArray(method) << QByteArray(path) << QByteArray(query)
                                << QByteArray(body);
        };
        // The slash, question mark and equals sign are encoded, so the code stays one path segment
        // and no query begins.
        row(
            "invite code with slash and question mark", [](ApiClient& a) { return a.joinInvite("ab/c?d=1"); }, "POST",
            "/invites/ab%2Fc%3Fd%3D1/join", "");
        // The percent sign itself becomes %25 so it cannot be read as an escape, and the space
        // becomes %20 rather than a plus.
        row(
            "invite code with hash, percent and space", [](ApiClient& a) { return a.joinInvite("x#y %z"); }, "POST",
            "/invites/x%23y%20%25z/join", "");
        // Dots inside a value are kept as they are; only a segment that is wholly dots is refused,
        // as a later test shows.
        row(
            "dots inside a value", [](ApiClient& a) { return a.userById("a..b"); }, "GET", "/users/a..b", "");
        // The emoji goes out as its four UTF-8 bytes, each percent-encoded.
        row(
            "reaction emoji", [](ApiClient& a) { return a.removeReaction("m1", "\U0001F44D"); }, "DELETE",
            "/messages/m1/reactions/%F0%9F%91%8D", "");
        row(
            "key bundle ids", [](ApiClient& a) { return a.keyBundle("u/1", "d&2"); }, "GET", "/keys/bundle/u%2F1/d%262",
            "");
        // The call takes no name or colour, so the body is fixed and compared byte for byte.
        row(
            "createRole fixed body", [](ApiClient& a) { return a.createRole("s1"); }, "POST", "/servers/s1/roles",
            R"({"name":"nowa-rola","color":10070715})");
        // A non-ASCII name is sent inside the JSON as UTF-8, and iconUrl is present as an explicit
        // null rather than left out.
        row(
            "updateServer null icon", [](ApiClient& a) { return a.updateServer("s1", "Ogród"); }, "PATCH",
            "/servers/s1", R"({"name":"Ogród","iconUrl":null})");
        // Empty options still send both keys, each as null.
        row(
            "createInvite without limits", [](ApiClient& a) { return a.createInvite("s1", {}); }, "POST",
            "/servers/s1/invites", R"({"maxUses":null,"expiresInHours":null})");
        row(
            "createInvite with limits",
            [](ApiClient& a) { return a.createInvite("s1", {.maxUses = 5, .expiresInHours = 24}); }, "POST",
            "/servers/s1/invites", R"({"maxUses":5,"expiresInHours":24})");
        // An absent parent goes out as "parentId":null, so the key is never dropped.
        row(
            "createChannel at top level",
            [](ApiClient& a) { return a.createChannel("s1", "general", "TEXT", std::nullopt); }, "POST",
            "/servers/s1/channels", R"({"name":"general","type":"TEXT","parentId":null})");
        row(
            "moveChannel to top level", [](ApiClient& a) { return a.moveChannel("s1", "c1", std::nullopt); }, "PATCH",
            "/servers/s1/channels/c1", R"({"parentId":null})");
        // An absent reason is sent as an explicit null.
        row(
            "ban without reason", [](ApiClient& a) { return a.adminBanUser("u1", std::nullopt); }, "POST",
            "/admin/users/u1/ban", R"({"reason":null})");
        row(
            "member roles replace",
            [](ApiClient& a) {
                // The role ids go out as a JSON array in the order given.
                return a.setMemberRoles("s1", "u1", {"r1", "r2"});
            },
            "PUT", "/servers/s1/members/u1/roles", R"({"roleIds":["r1","r2"]})");
        // Plus and ampersand are encoded, so the service can read neither as a space nor as the
        // start of another parameter.
        row(
            "admin search keeps plus and ampersand", [](ApiClient& a) { return a.adminSearchUsers("a+b&c=d #"); },
            "GET", "/admin/users", "", "q=a%2Bb%26c%3Dd%20%23");
        // Empty search text still sends the parameter, with an empty value.
        row(
            "admin search with empty text", [](ApiClient& a) { return a.adminSearchUsers(""); }, "GET", "/admin/users",
            "", "q=");
    }
    // Exactly one request must reach the service with method, path, query and body matching byte
    // for byte; the JSON content type is required only when there is a body.
    void requestGoesOutExactly() {
        QFETCH(Operation, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, body);
        Fixture f;
        f.service.fallback = Reply::json(200, obj({{"ok", true}}));
        Outcome<ApiResponse> out;
        capture(op(f.api), &out);
        QTRY_VERIFY(out.done);
        QVERIFY(out.value);
        QCOMPARE(f.service.requests().size(), std::size_t(1));
        const auto& r = f.service.requests().at(0);
        QCOMPARE(r.method, method);
        QCOMPARE(r.path, path);
        QCOMPARE(r.query, query);
        QCOMPARE(r.body, body);
        if (!body.isEmpty()) QCOMPARE(r.header("content-type"), QByteArray("application/json"));
    }

    // URL handling would drop these segments and reach another route ("/invites/../join" is "/join").
    void dotSegmentsAreRefusedBeforeSending_data() {
        // Each row puts a value that is only dots into a single path segment.
        QTest::addColumn<Operation>("op");
        QTest::newRow("invite code ..") << Operation([](ApiClient& a) { return a.joinInvite(".."); });
        QTest::newRow("user id .") << Operation([](ApiClient& a) { return a.userById("."); });
        QTest::newRow("reaction ..") << Operation([](ApiClient& a) { return a.removeReaction("m1", ".."); });
    }
    // The call must fail with InvalidPathValue before sending; the 50 ms wait gives any request
    // that did go out time to be recorded before the count of zero is checked.
    void dotSegmentsAreRefusedBeforeSending() {
        QFETCH(Operation, op);
        Fixture f;
        f.service.fallback = Reply::json(200);
        Outcome<ApiResponse> out;
        capture(op(f.api), &out);
        QTRY_VERIFY(out.done);
        QVERIFY(out.failure<InvalidPathValue>());
        QTest::qWait(50);
        QCOMPARE(f.service.requests().size(), std::size_t(0));
    }

    // Decoding the received query with QUrlQuery must give back the original text, so plus,
    // ampersand and equals survive the trip; the empty JSON array reply must also decode to an
    // array.
    void adminSearchTextArrivesWhole() {
        Fixture f;
        f.service.reply("GET", "/admin/users", Reply::json(200, Json::array()));
        Outcome<ApiResponse> out;
        capture(f.api.adminSearchUsers(QStringLiteral("a+b&c=d")), &out);
        QTRY_VERIFY(out.done);
        // fromLatin1 is enough because the encoded query is plain ASCII.
        const QUrlQuery query(QString::fromLatin1(f.service.requests().at(0).query));
        QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a+b&c=d"));
        QCOMPARE(out.value->body, Json::array());
    }

    // Each row pairs a reply with the decoded body the caller should see; a null Json means
    // nothing was decoded.
    void replyBodyIsDecodedOnlyWhenItIsJson_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<Json>("body");
        QTest::newRow("object") << Reply::json(200, obj({{"id", "s9"}})) << obj({{"id", "s9"}});
        QTest::newRow("list") << Reply::json(200, Json::array({1, 2})) << Json::array({1, 2});
        // A 204 without a body yields a null body, not an error.
        QTest::newRow("empty") << Reply{204, {}, {}, 0, false} << Json();
        // A body labelled as plain text is not parsed, so it also yields a null body.
        QTest::newRow("plain text") << Reply{200, "hello", "text/plain", 0, false} << Json();
        // Large bodies are parsed on a worker thread; what comes back must be the same.
        Json big = Json::array();
        // 2000 objects mixing string, integer and fractional fields, so a decoded result that
        // differs in any number kind fails the comparison.
        for (int i = 0; i < 2000; ++i) big.push_back(obj({{"id", "m" + std::to_string(i)}, {"n", i}, {"x", 1.5}}));
        QTest::newRow("large list") << Reply::json(200, big) << big;
        Reply broken = Reply::json(200, big);
        // Dropping the last byte leaves the JSON incomplete; the call must still succeed with the
        // status, but with a null body.
        broken.body.chop(1);
        QTest::newRow("large and cut short") << broken << Json();
        Reply text = Reply::json(200, big);
        // Valid JSON bytes under an HTML content type must not be decoded.
        text.contentType = "text/html";
        QTest::newRow("large, not JSON") << text << Json();
    }
    // Every row must come back as a value, never an error, with the status passed through and the
    // body decoded only as the row says; the request body sent by createServer is checked as well.
    void replyBodyIsDecodedOnlyWhenItIsJson() {
        QFETCH(Reply, reply);
        QFETCH(Json, body);
        Fixture f;
        f.service.reply("POST", "/servers", reply);
        Outcome<ApiResponse> out;
        capture(f.api.createServer(QStringLiteral("S")), &out);
        QTRY_VERIFY(out.done);
        QVERIFY(out.value);
        QCOMPARE(out.value->status, reply.status);
        QCOMPARE(out.value->body, body);
        QCOMPARE(f.service.requests().at(0).body, QByteArray(R"({"name":"S"})"));
    }

    // The tokens, the password and the refresh token travel in the clear only to this machine. A proxy on loopback
    // stands for the wire: everything the client would send to another host passes it.
    void plainHttpReachesOnlyThisMachine_data() {
        // sent says whether the request may leave the machine at all, which here means reaching
        // the loopback proxy.
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("sent");
        QTest::newRow("plain http to another host") << QStringLiteral("http://chat.example.invalid/api") << false;
        QTest::newRow("plain http to an address") << QStringLiteral("http://192.0.2.7:8787/api") << false;
        QTest::newRow("https to another host") << QStringLiteral("https://chat.example.invalid/api") << true;
    }
    // A TCP server on loopback is set as the application's HTTP proxy and records every connection
    // and every byte; the store holds an access token. For plain http to a remote host the client
    // must refuse before connecting and fail with a NetworkError naming the missing TLS; for https
    // a connection reaching the proxy is enough.
    void plainHttpReachesOnlyThisMachine() {
        QFETCH(QString, base);
        QFETCH(bool, sent);
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        QByteArray seen;
        int connections = 0;
        // Loops because one signal can stand for several pending connections; every byte read is
        // appended to seen for the failure message.
        connect(&proxy, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = proxy.nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::readyRead, this, [&seen, s] { seen += s->readAll(); });
            }
        });
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
        // The guard restores no proxy on every way out of this slot, including the early return
        // and a failed QVERIFY, which also returns, so later tests are not routed through a closed
        // proxy.
        auto noProxy = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
        FakeClock clock;
        auto store = std::make_shared<MemorySecureStore>();
        store->entries()[QStringLiteral("access_token")] = QStringLiteral("secret-token");
        SecureStorage::setBackend(store);
        auto api = std::make_unique<ApiClient>(base, clock);
        Outcome<ApiResponse> out;
        capture(api->me(), &out);
        if (sent) {
            // The proxy answers nothing; that the request reached it is enough. It then drops the connection, so
            // the request ends rather than wait for ever.
            QTRY_VERIFY(connections > 0);
            proxy.close();
            // Closing the server only stops it listening; accepted sockets are children of the
            // server, so they are found and aborted to make the request end.
            for (QTcpSocket* s : proxy.findChildren<QTcpSocket*>()) s->abort();
            QTRY_VERIFY(out.done);
            return;
        }
        // Stops waiting at either outcome; if the client did connect, the next check fails and
        // prints what reached the proxy.
        QTRY_VERIFY(out.done || connections > 0);
        QVERIFY2(connections == 0 && seen.isEmpty(), seen.constData());
        QVERIFY(out.failure<NetworkError>());
        QVERIFY2(out.failure<NetworkError>()->message().contains(u"without TLS"),
                 qPrintable(out.failure<NetworkError>()->message()));
    }

    // Rows pair a URL with whether secrets may be sent to it.
    void addressesThatMayCarrySecrets_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QStringLiteral("https://chat.example.org/api") << true;
        QTest::newRow("wss") << QStringLiteral("wss://chat.example.org/gateway") << true;
        QTest::newRow("http to 127.0.0.1") << QStringLiteral("http://127.0.0.1:8787/api") << true;
        // Any address in the loopback block counts, not just the first one.
        QTest::newRow("http to 127.8.9.10") << QStringLiteral("http://127.8.9.10/api") << true;
        QTest::newRow("ws to [::1]") << QStringLiteral("ws://[::1]:8787/gateway") << true;
        // The host name is compared without regard to case.
        QTest::newRow("http to LOCALHOST") << QStringLiteral("http://LOCALHOST/api") << true;
        QTest::newRow("http to another host") << QStringLiteral("http://chat.example.org/api") << false;
        // A private network address is still another machine, so plain http to it is refused.
        QTest::newRow("http to a private address") << QStringLiteral("http://10.0.0.1/api") << false;
        // The part before the at sign is user information; the host that counts is the one after
        // it.
        QTest::newRow("a loopback user part, another host")
            << QStringLiteral("http://127.0.0.1@chat.example.org/api") << false;
        // A host name that merely begins with loopback digits is an ordinary name.
        QTest::newRow("a name that begins like loopback") << QStringLiteral("http://127.0.0.1.example.org/") << false;
        // Other schemes are refused even towards loopback.
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/") << false;
        // A URL with an empty host is refused.
        QTest::newRow("no host") << QStringLiteral("http:///api") << false;
    }
    // Calls the check directly on a parsed URL; no client and no network are involved.
    void addressesThatMayCarrySecrets() {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(secure_transport::maySendSecrets(QUrl(address)), allowed);
    }
};

// Builds a main with a non-GUI application object, whose event loop the network calls and the QTRY
// polling need.
QTEST_GUILESS_MAIN(TestApiClient)
#include "test_api_client.moc"
