// The reference service driven as clients drive it: real HTTP requests and real WebSocket connections on loopback.

#include "gateway_hub.h"
#include "reference_service.h"
#include "service_model.h"
#include "totp.h"
#include "voice_signalling.h"

#include "core/codec.h"
#include "core/json.h"
#include "support/fake_clock.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QWebSocket>
#include "support/qt_test.h"

#include <deque>
#include <memory>

namespace {

// status stays 0 when the reply carries no HTTP status, and body stays null for an empty reply
// such as a 204.
struct Reply {
    int status = 0;
    Json body;
    // This is empty when there is no error field, so rows that expect success can compare it with
    // "".
    QString error() const {
        return body.is_object() && body.contains("error") ? json::toQString(body["error"].get<std::string>())
                                                          : QString();
    }
};

QString text(const Json& v) {
    return json::toQString(v.get<std::string>());
}

// A nonzero first argument fixes the first byte, and zero leaves all bytes random.
QByteArray randomKey(int bytes, char first) {
    QByteArray k(bytes, '\0');
    for (auto& c : k) c = char(QRandomGenerator::global()->bounded(256));
    if (first) k[0] = first;
    return k;
}

// A registration as a client builds it, with keys of the right sizes (their contents do not matter here).
Json devicePayload(int oneTimeKeys = 3) {
    // One-time key ids run from 1 up to the count, so the bundle test can expect them back in this
    // order.
    Json keys = Json::array();
    for (int i = 1; i <= oneTimeKeys; ++i)
        keys.push_back(Json{{"keyId", i}, {"publicKey", codec::toBase64(randomKey(33, 5)).toStdString()}});
    return Json{{"name", "Windows Desktop"},
                {"platform", "windows"},
                {"registrationId", 1234},
                {"identityKeyPublic", codec::toBase64(randomKey(33, 5)).toStdString()},
                {"signedPreKeyId", 1},
                {"signedPreKeyPublic", codec::toBase64(randomKey(33, 5)).toStdString()},
                {"signedPreKeySignature", codec::toBase64(randomKey(64, 0)).toStdString()},
                {"oneTimePreKeys", keys}};
}

struct Account {
    QString id;
    QString username;
    QString tag;
    QString access;
    QString refresh;
    QString deviceId;
    QString password;
};

// One gateway connection, keeping every frame it receives.
class Peer {
public:
    // The handler is connected before the socket opens, so no frame can arrive unseen. Each text
    // frame is parsed and queued.
    explicit Peer(const QString& url) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& t) { _frames.push_back(json::parse(t.toUtf8())); });
        socket.open(QUrl(url));
    }
    void send(const Json& frame) { socket.sendTextMessage(QString::fromUtf8(json::serialize(frame))); }
    // The first unread frame of this type (frames before it stay unread), optionally with d[key] == value.
    Json next(const char* type, int timeoutMs = 3000) { return next(type, nullptr, QString(), timeoutMs); }
    // The queue is scanned oldest first and only the first match is removed. QTest::qWait runs the
    // event loop, so new frames keep arriving while this polls every 5 ms. A missing key in d
    // compares as null and never matches.
    Json next(const char* type, const char* key, const QString& value, int timeoutMs = 3000) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            for (auto it = _frames.begin(); it != _frames.end(); ++it) {
                if ((*it)["t"] == type && (!key || (*it)["d"].value(key, Json()) == value.toStdString())) {
                    Json f = *it;
                    _frames.erase(it);
                    return f;
                }
            }
            // After the timeout a warning is printed and null is returned, so callers check
            // is_null or let the comparison fail.
            if (t.elapsed() > timeoutMs) {
                qWarning("no %s frame arrived", type);
                return nullptr;
            }
            QTest::qWait(5);
        }
    }
    // Waits the whole period and then only looks; nothing is consumed. A wait of 0 checks only
    // frames already delivered.
    bool none(const char* type, int waitMs = 150, const char* key = nullptr, const QString& value = {}) {
        QTest::qWait(waitMs);
        for (const Json& f : _frames)
            if (f["t"] == type && (!key || f["d"].value(key, Json()) == value.toStdString())) return false;
        return true;
    }
    // The service sends HELLO first; without it no IDENTIFY is sent. The result is READY, or null
    // if none comes.
    Json identify(const QString& token, const char* version = "1.0.0") {
        if (next("HELLO").is_null()) return nullptr;
        send(Json{{"t", "IDENTIFY"}, {"d", {{"token", token.toStdString()}, {"clientVersion", version}}}});
        return next("READY");
    }
    // This only reports the state, so callers read closeCode() afterwards.
    bool waitClosed(int timeoutMs = 3000) {
        QElapsedTimer t;
        t.start();
        while (socket.state() != QAbstractSocket::UnconnectedState && t.elapsed() < timeoutMs) QTest::qWait(5);
        return socket.state() == QAbstractSocket::UnconnectedState;
    }
    QWebSocket socket;

private:
    std::deque<Json> _frames;
};

// Answers voice requests by echoing their type, and raises one event for another device on request.
class EchoVoice : public VoiceSignalling {
public:
    // Device ids passed to leave, in call order.
    QStringList left;
    // VOICE_PRODUCE throws so the test can see the failure mapped to an error frame. Other types
    // emit an event aimed at the device named in data["notify"] (empty when absent) before
    // answering.
    QCoro::Task<Json> request(QString deviceId, QString userId, QString type, Json data) override {
        if (type == QLatin1String("VOICE_PRODUCE")) throw AppError("no producer here");
        Q_EMIT event(data.value("notify", std::string()).c_str(), QStringLiteral("VOICE_NEW_PRODUCER"),
                     Json{{"producerId", "p1"}, {"deviceId", deviceId.toStdString()}});
        co_return Json{{"echo", type.toStdString()}, {"userId", userId.toStdString()}};
    }
    void leave(QString deviceId) override { left << deviceId; }
};

}  // namespace

class TstReferenceService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void registerGivesDistinctFourDigitTags();
    void registerRefusesMalformedInput_data();
    void registerRefusesMalformedInput();
    void signInChecksCredentials_data();
    void signInChecksCredentials();
    void repeatedFailuresLockTheAccount();
    void twoFactorSignIn();
    void expiredAccessTokenAndRefresh();
    void logoutEndsTheDevice();
    void keyBundleHandsOutEachOneTimeKeyOnce();
    void serverInviteAndJoin();
    void inviteCodeIsOnePathSegment();
    void messageReachesEachDeviceWithItsOwnEntry();
    void friendRequestPolicy_data();
    void friendRequestPolicy();
    void eventsReachTheRightConnections();
    void gatewayIdentify_data();
    void gatewayIdentify();
    void silentGatewayConnectionIsClosed_data();
    void silentGatewayConnectionIsClosed();
    void voiceRequestsWithoutAndWithSignalling();
    void adminTagBanAndAccess();

private:
    Reply call(const QByteArray& method, const QString& path, const Json& body = nullptr, const QString& token = {});
    Account registerUser(const QString& username, const QString& password = QStringLiteral("password1"));
    Account login(const Account& a, const std::optional<QString>& code = std::nullopt, int* status = nullptr);
    QString createServer(const Account& owner, QString* textChannel = nullptr);
    void join(const Account& a, const QString& serverId, const Account& owner);
    void befriend(const Account& a, const Account& b);
    std::unique_ptr<Peer> connectPeer(const Account& a);

    // The service reads time from this clock, so tests move expiries and heartbeat deadlines
    // without real waiting.
    std::unique_ptr<FakeClock> _clock;
    std::unique_ptr<ReferenceService> _service;
    QNetworkAccessManager _nam;
};

// A fresh service and model for every test. The 600 s access-token lifetime is what the expiry
// test relies on, and "root" is the admin the admin test signs in as.
void TstReferenceService::init() {
    _clock = std::make_unique<FakeClock>();
    ReferenceServiceOptions o;
    o.clock = _clock.get();
    o.accessTokenTtlSeconds = 600;
    o.adminUsernames = {QStringLiteral("root")};
    _service = std::make_unique<ReferenceService>(o);
    QVERIFY(_service->listen());
    QVERIFY(_service->port() != 0);
}

// The service goes first because its options point at the clock.
void TstReferenceService::cleanup() {
    _service.reset();
    _clock.reset();
}

// The Authorization header is sent only with a token. A null body sends no payload and no content
// type. sendCustomRequest lets PATCH and DELETE carry a JSON body too.
Reply TstReferenceService::call(const QByteArray& method, const QString& path, const Json& body, const QString& token) {
    QNetworkRequest req(QUrl(_service->restBase() + path));
    if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    QByteArray payload;
    if (!body.is_null()) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        payload = json::serialize(body);
    }
    QNetworkReply* reply = _nam.sendCustomRequest(req, method, payload);
    QSignalSpy done(reply, &QNetworkReply::finished);
    // The isFinished check avoids a full five-second wait on a reply that has already finished.
    if (!reply->isFinished()) done.wait(5000);
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    // Only non-empty replies are parsed, so a 204 leaves body null.
    if (!bytes.isEmpty()) out.body = json::parse(bytes);
    reply->deleteLater();
    return out;
}

// A failed registration is only warned about. The returned Account is still filled from whatever
// body came back.
Account TstReferenceService::registerUser(const QString& username, const QString& password) {
    const Reply r = call(
        "POST", "/auth/register",
        Json{{"username", username.toStdString()}, {"password", password.toStdString()}, {"device", devicePayload()}});
    if (r.status != 201) qWarning() << "register failed" << r.status << json::serialize(r.body);
    Account a;
    a.id = text(r.body["user"]["id"]);
    a.username = text(r.body["user"]["username"]);
    a.tag = text(r.body["user"]["tag"]);
    a.access = text(r.body["accessToken"]);
    a.refresh = text(r.body["refreshToken"]);
    a.deviceId = text(r.body["device"]["id"]);
    a.password = password;
    return a;
}

// Every sign-in registers a new device payload, so each call yields a new device. On any status
// other than 200 the copy keeps the old tokens and device. The status goes through the pointer.
Account TstReferenceService::login(const Account& a, const std::optional<QString>& code, int* status) {
    Json body{
        {"username", a.username.toStdString()}, {"tag", a.tag.toStdString()}, {"password", a.password.toStdString()}};
    if (code) body["totpCode"] = code->toStdString();
    body["device"] = devicePayload();
    const Reply r = call("POST", "/auth/login", body);
    if (status) *status = r.status;
    Account out = a;
    if (r.status == 200) {
        out.access = text(r.body["accessToken"]);
        out.refresh = text(r.body["refreshToken"]);
        out.deviceId = text(r.body["deviceId"]);
    }
    return out;
}

QString TstReferenceService::createServer(const Account& owner, QString* textChannel) {
    const Reply r = call("POST", "/servers", Json{{"name", "Guild"}}, owner.access);
    // If the new server had several TEXT channels, the last one listed would be kept.
    if (textChannel)
        for (const Json& c : r.body["channels"])
            if (c["type"] == "TEXT") *textChannel = text(c["id"]);
    return text(r.body["id"]);
}

// The invite has no use limit and no expiry, so it cannot fail for those reasons.
void TstReferenceService::join(const Account& a, const QString& serverId, const Account& owner) {
    const Reply inv = call("POST", "/servers/" + serverId + "/invites",
                           Json{{"maxUses", nullptr}, {"expiresInHours", nullptr}}, owner.access);
    const Reply j = call("POST", "/invites/" + text(inv.body["code"]) + "/join", nullptr, a.access);
    QCOMPARE(j.status, 200);
}

// The first account asks and the second accepts, because only the addressee may accept.
void TstReferenceService::befriend(const Account& a, const Account& b) {
    const Reply req = call("POST", "/friends/requests",
                           Json{{"username", b.username.toStdString()}, {"tag", b.tag.toStdString()}}, a.access);
    QCOMPARE(req.status, 201);
    QCOMPARE(call("POST", "/friends/requests/" + text(req.body["friendshipId"]) + "/accept", nullptr, b.access).status,
             204);
}

// Null when READY does not arrive or names another device than the account's own.
std::unique_ptr<Peer> TstReferenceService::connectPeer(const Account& a) {
    auto p = std::make_unique<Peer>(_service->gatewayUrl());
    const Json ready = p->identify(a.access);
    if (ready.is_null() || ready["d"]["deviceId"] != a.deviceId.toStdString()) return nullptr;
    return p;
}

// Two registrations of one name must get different tags and ids. The tags are checked as exactly
// four digits.
void TstReferenceService::registerGivesDistinctFourDigitTags() {
    const Account a = registerUser(QStringLiteral("mira"));
    const Account b = registerUser(QStringLiteral("mira"));
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    QVERIFY(fourDigits.match(a.tag).hasMatch());
    QVERIFY(fourDigits.match(b.tag).hasMatch());
    QVERIFY(a.tag != b.tag);
    QVERIFY(a.id != b.id);
    QVERIFY(!a.access.isEmpty() && !a.refresh.isEmpty() && !a.deviceId.isEmpty());
    const Reply me = call("GET", "/users/me", nullptr, a.access);
    QCOMPARE(me.status, 200);
    QCOMPARE(text(me.body["tag"]), a.tag);
    QCOMPARE(me.body["role"], "USER");
    QCOMPARE(me.body["friendRequestPolicy"], "everyone");
    QCOMPARE(me.body["totpEnabled"], false);
    // The configured admin name registers like any other name.
    QCOMPARE(registerUser(QStringLiteral("root")).id.isEmpty(), false);
}

void TstReferenceService::registerRefusesMalformedInput_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // A discarded value marks the key for removal. Any other value replaces the field in an
    // otherwise valid body.
    auto with = [](const char* key, Json value) {
        Json b{{"username", "nadia"}, {"password", "password1"}, {"device", devicePayload()}};
        if (value.is_discarded())
            b.erase(key);
        else
            b[key] = std::move(value);
        return json::serialize(b);
    };
    auto withDevice = [](const char* key, Json value) {
        Json d = devicePayload();
        d[key] = std::move(value);
        return json::serialize(Json{{"username", "nadia"}, {"password", "password1"}, {"device", d}});
    };
    QTest::newRow("one-letter name") << with("username", "n") << 400 << "invalid_username";
    QTest::newRow("name with #") << with("username", "na#dia") << 400 << "invalid_username";
    QTest::newRow("short password") << with("password", "short") << 400 << "weak_password";
    QTest::newRow("no device") << with("device", Json(Json::value_t::discarded)) << 400 << "invalid_body";
    // A 32-byte identity key is refused while devicePayload's 33-byte keys are accepted, so key
    // length is checked.
    QTest::newRow("identity key of 32 bytes")
        << withDevice("identityKeyPublic", codec::toBase64(randomKey(32, 5)).toStdString()) << 400 << "invalid_device";
    QTest::newRow("signature not base64") << withDevice("signedPreKeySignature", "***") << 400 << "invalid_device";
    QTest::newRow("registration id 0") << withDevice("registrationId", 0) << 400 << "invalid_device";
    // These two rows fail in the HTTP layer: one is unparsable and the other parses to a list, not
    // an object.
    QTest::newRow("not JSON") << QByteArray("{nope") << 400 << "invalid_json";
    QTest::newRow("JSON list") << QByteArray("[1]") << 400 << "invalid_json";
}

// Raw bytes are posted directly so malformed JSON can be sent, which call() cannot do.
void TstReferenceService::registerRefusesMalformedInput() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    QNetworkRequest req(QUrl(_service->restBase() + "/auth/register"));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = _nam.post(req, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(5000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    const Json b = json::parse(reply->readAll());
    QCOMPARE(text(b["error"]), error);
    reply->deleteLater();
    // No refused registration may leave a user behind.
    QVERIFY(_service->model().users.empty());
}

void TstReferenceService::signInChecksCredentials_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<bool>("rightTag");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("right") << "omar" << true << "password1" << 200 << "";
    QTest::newRow("name in other case") << "OMAR" << true << "password1" << 200 << "";
    QTest::newRow("wrong password") << "omar" << true << "password2" << 401 << "invalid_credentials";
    QTest::newRow("wrong tag") << "omar" << false << "password1" << 401 << "invalid_credentials";
    QTest::newRow("unknown name") << "omer" << true << "password1" << 401 << "invalid_credentials";
}

void TstReferenceService::signInChecksCredentials() {
    QFETCH(QString, username);
    QFETCH(bool, rightTag);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, error);
    const Account a = registerUser(QStringLiteral("omar"));
    // A tag that is certainly different: "0042" becomes "0043", and "9999" wraps to "0001".
    const QString tag =
        rightTag ? a.tag : QStringLiteral("%1").arg((a.tag.toInt() % 9999) + 1, 4, 10, QLatin1Char('0'));
    const Reply r = call("POST", "/auth/login",
                         Json{{"username", username.toStdString()},
                              {"tag", tag.toStdString()},
                              {"password", password.toStdString()},
                              {"device", devicePayload()}});
    QCOMPARE(r.status, status);
    QCOMPARE(r.error(), error);
    if (status == 200) {
        QCOMPARE(text(r.body["user"]["id"]), a.id);
        // Signing in again creates a device, and the reply names it in two places.
        QVERIFY(r.body["deviceId"] != a.deviceId.toStdString());  // a new identity is a new device
        QCOMPARE(r.body["device"]["id"], r.body["deviceId"]);
        QCOMPARE(call("GET", "/users/me", nullptr, text(r.body["accessToken"])).status, 200);
    }
}

void TstReferenceService::repeatedFailuresLockTheAccount() {
    Account a = registerUser(QStringLiteral("pia"));
    Account wrong = a;
    wrong.password = QStringLiteral("not-it-at-all");
    int status = 0;
    // Five wrong passwords in a row.
    for (int i = 0; i < 5; ++i) {
        login(wrong, std::nullopt, &status);
        QCOMPARE(status, 401);
    }
    // After the failures, even the right password is refused for 900 seconds.
    const Reply locked = call(
        "POST", "/auth/login",
        Json{
            {"username", "pia"}, {"tag", a.tag.toStdString()}, {"password", "password1"}, {"device", devicePayload()}});
    QCOMPARE(locked.status, 429);
    QCOMPARE(locked.error(), QStringLiteral("account_locked"));
    QCOMPARE(locked.body["retryAfterSeconds"], 900);
    // At 899 s the lock still holds; one more second ends it.
    _clock->advance(std::chrono::seconds(899));
    login(a, std::nullopt, &status);
    QCOMPARE(status, 429);
    _clock->advance(std::chrono::seconds(1));
    login(a, std::nullopt, &status);
    QCOMPARE(status, 200);
}

void TstReferenceService::twoFactorSignIn() {
    const Account a = registerUser(QStringLiteral("quinn"));
    const Reply setup = call("POST", "/auth/2fa/setup", nullptr, a.access);
    QCOMPARE(setup.status, 200);
    const QString secretText = text(setup.body["secret"]);
    QVERIFY(text(setup.body["otpauthUrl"]).startsWith(QStringLiteral("otpauth://totp/")));
    QVERIFY(text(setup.body["otpauthUrl"]).contains(QStringLiteral("secret=") + secretText));
    const auto secret = totp::fromBase32(secretText);
    QVERIFY(secret && secret->size() >= 10);
    // The FakeClock gives microseconds, and totp::code takes whole seconds.
    auto codeNow = [&] { return totp::code(*secret, _clock->nowMicros() / 1'000'000); };
    // Chosen so it differs from the current step's code.
    const QString wrongCode =
        codeNow() == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");

    // Until it is enabled, the secret asks nothing of a sign-in.
    int status = 0;
    // Setup alone changes nothing until a valid code enables it.
    login(a, std::nullopt, &status);
    QCOMPARE(status, 200);
    QCOMPARE(call("POST", "/auth/2fa/enable", Json{{"code", wrongCode.toStdString()}}, a.access).error(),
             QStringLiteral("invalid_totp"));
    QCOMPARE(call("POST", "/auth/2fa/enable", Json{{"code", codeNow().toStdString()}}, a.access).status, 204);
    QCOMPARE(call("GET", "/users/me", nullptr, a.access).body["totpEnabled"], true);

    const Json base{{"username", "quinn"}, {"tag", a.tag.toStdString()}, {"password", "password1"}};
    Json noCode = base;
    noCode["device"] = devicePayload();
    QCOMPARE(call("POST", "/auth/login", noCode).error(), QStringLiteral("totp_required"));
    Json badCode = base;
    badCode["totpCode"] = wrongCode.toStdString();
    badCode["device"] = devicePayload();
    QCOMPARE(call("POST", "/auth/login", badCode).error(), QStringLiteral("invalid_totp"));
    // Advancing 30 s moves to the next step. Signing in with that step's code succeeds.
    _clock->advance(std::chrono::seconds(30));  // the next step's code
    login(a, codeNow(), &status);
    QCOMPARE(status, 200);

    // Turning two-factor off needs the account password; a wrong one gives 403.
    QCOMPARE(call("POST", "/auth/2fa/disable", Json{{"password", "wrong-one"}}, a.access).status, 403);
    QCOMPARE(call("POST", "/auth/2fa/disable", Json{{"password", "password1"}}, a.access).status, 204);
    login(a, std::nullopt, &status);
    QCOMPARE(status, 200);
}

void TstReferenceService::expiredAccessTokenAndRefresh() {
    const Account a = registerUser(QStringLiteral("rhea"));
    QCOMPARE(call("GET", "/users/me", nullptr, a.access).status, 200);
    QCOMPARE(call("GET", "/users/me").status, 401);
    QCOMPARE(call("GET", "/users/me", nullptr, QStringLiteral("made-up")).status, 401);
    // Exactly the 600 s lifetime from init is enough for the token to be refused.
    _clock->advance(std::chrono::seconds(600));
    const Reply expired = call("GET", "/users/me", nullptr, a.access);
    QCOMPARE(expired.status, 401);
    QCOMPARE(expired.error(), QStringLiteral("token_expired"));

    // An expired token is refused on the gateway with 4003, as the client's refresh expects.
    Peer peer(_service->gatewayUrl());
    QVERIFY(!peer.next("HELLO").is_null());
    peer.send(Json{{"t", "IDENTIFY"}, {"d", {{"token", a.access.toStdString()}, {"clientVersion", "1.0.0"}}}});
    QVERIFY(peer.waitClosed());
    QCOMPARE(int(peer.socket.closeCode()), 4003);

    // The refresh token still works after the access token expired, and both tokens come back new.
    const Reply refreshed = call("POST", "/auth/refresh", Json{{"refreshToken", a.refresh.toStdString()}});
    QCOMPARE(refreshed.status, 200);
    const QString access = text(refreshed.body["accessToken"]);
    QVERIFY(access != a.access);
    QVERIFY(text(refreshed.body["refreshToken"]) != a.refresh);
    QCOMPARE(call("GET", "/users/me", nullptr, access).status, 200);
    // A refresh token is spent by its use.
    QCOMPARE(call("POST", "/auth/refresh", Json{{"refreshToken", a.refresh.toStdString()}}).status, 401);
}

void TstReferenceService::logoutEndsTheDevice() {
    const Account a = registerUser(QStringLiteral("sami"));
    // The second sign-in adds a second device, so two are listed before logout.
    const Account second = login(a);
    QCOMPARE(call("GET", "/keys/devices/" + a.id, nullptr, a.access).body["devices"].size(), 2u);
    // Logout takes only the refresh token, with no Authorization header, and ends that session's
    // device.
    QCOMPARE(call("POST", "/auth/logout", Json{{"refreshToken", second.refresh.toStdString()}}).status, 204);
    QCOMPARE(call("GET", "/users/me", nullptr, second.access).status, 401);
    QCOMPARE(call("POST", "/auth/refresh", Json{{"refreshToken", second.refresh.toStdString()}}).status, 401);
    const Reply devices = call("GET", "/keys/devices/" + a.id, nullptr, a.access);
    QCOMPARE(devices.body["devices"].size(), 1u);
    QCOMPARE(text(devices.body["devices"][0]["id"]), a.deviceId);
    // The first device's session is unaffected.
    QCOMPARE(call("GET", "/users/me", nullptr, a.access).status, 200);
}

void TstReferenceService::keyBundleHandsOutEachOneTimeKeyOnce() {
    // Only two one-time keys, so the third fetch finds the queue empty.
    const Json payload = devicePayload(2);
    const Reply reg =
        call("POST", "/auth/register", Json{{"username", "tara"}, {"password", "password1"}, {"device", payload}});
    const QString taraId = text(reg.body["user"]["id"]);
    const QString device = text(reg.body["device"]["id"]);
    const Account bob = registerUser(QStringLiteral("bob"));
    const QString path = "/keys/bundle/" + taraId + "/" + device;
    for (int i = 0; i < 2; ++i) {
        const Reply b = call("GET", path, nullptr, bob.access);
        QCOMPARE(b.status, 200);
        QCOMPARE(b.body["identityKeyPublic"], payload["identityKeyPublic"]);
        QCOMPARE(b.body["registrationId"], payload["registrationId"]);
        QCOMPARE(b.body["signedPreKeyId"], payload["signedPreKeyId"]);
        QCOMPARE(b.body["signedPreKeyPublic"], payload["signedPreKeyPublic"]);
        QCOMPARE(b.body["signedPreKeySignature"], payload["signedPreKeySignature"]);
        // The i-th fetch returns the i-th key, so keys leave from the front in order.
        QCOMPARE(b.body["oneTimePreKey"], payload["oneTimePreKeys"][i]);
    }
    const Reply drained = call("GET", path, nullptr, bob.access);
    QCOMPARE(drained.status, 200);
    // An exhausted queue still sends the field, as null.
    QVERIFY(drained.body.contains("oneTimePreKey"));
    QVERIFY(drained.body["oneTimePreKey"].is_null());
    // Bob's user id with Tara's device id does not resolve.
    QCOMPARE(call("GET", "/keys/bundle/" + bob.id + "/" + device, nullptr, bob.access).status, 404);
    QCOMPARE(call("GET", path).status, 401);
}

void TstReferenceService::serverInviteAndJoin() {
    const Account alice = registerUser(QStringLiteral("alice"));
    const Account bob = registerUser(QStringLiteral("bob"));
    const Account carol = registerUser(QStringLiteral("carol"));
    // Connecting before the server exists lets Alice see her own MEMBER_JOIN at creation.
    auto alicePeer = connectPeer(alice);
    QVERIFY(alicePeer);
    const QString serverId = createServer(alice);
    const Reply mine = call("GET", "/servers", nullptr, alice.access);
    QCOMPARE(mine.body.size(), 1u);
    QCOMPARE(text(mine.body[0]["ownerId"]), alice.id);
    QVERIFY(mine.body[0]["channels"].size() >= 1u);
    QCOMPARE(call("GET", "/servers", nullptr, bob.access).body.size(), 0u);
    QCOMPARE(call("GET", "/servers/" + serverId + "/members", nullptr, bob.access).status, 403);

    // One use and a two-hour expiry, both echoed back when the invites are listed.
    const Reply inv =
        call("POST", "/servers/" + serverId + "/invites", Json{{"maxUses", 1}, {"expiresInHours", 2}}, alice.access);
    QCOMPARE(inv.status, 201);
    const QString code = text(inv.body["code"]);
    const Reply joined = call("POST", "/invites/" + code + "/join", nullptr, bob.access);
    QCOMPARE(joined.status, 200);
    QCOMPARE(text(joined.body["serverId"]), serverId);
    // The owner's own arrival comes first, at creation; then the newcomer's.
    QCOMPARE(text(alicePeer->next("MEMBER_JOIN")["d"]["userId"]), alice.id);
    const Json ev = alicePeer->next("MEMBER_JOIN");
    QCOMPARE(text(ev["d"]["serverId"]), serverId);
    QCOMPARE(text(ev["d"]["userId"]), bob.id);
    QCOMPARE(call("POST", "/invites/" + code + "/join", nullptr, carol.access).error(),
             QStringLiteral("invite_used_up"));

    const Reply members = call("GET", "/servers/" + serverId + "/members", nullptr, bob.access);
    QCOMPARE(members.status, 200);
    QCOMPARE(members.body.size(), 2u);
    // Members come back in join order, so the newcomer is second after the owner.
    QCOMPARE(text(members.body[1]["userId"]), bob.id);
    QCOMPARE(text(members.body[1]["tag"]), bob.tag);
    const Reply listed = call("GET", "/servers/" + serverId + "/invites", nullptr, bob.access);
    QCOMPARE(listed.body[0]["uses"], 1);
    QCOMPARE(listed.body[0]["maxUses"], 1);
    QVERIFY(listed.body[0]["expiresAt"].is_string());

    // Only the owner (or a role that allows it) changes the server.
    QCOMPARE(call("POST", "/servers/" + serverId + "/channels",
                  Json{{"name", "x"}, {"type", "TEXT"}, {"parentId", nullptr}}, bob.access)
                 .status,
             403);
    QCOMPARE(call("DELETE", "/servers/" + serverId, nullptr, bob.access).status, 403);
    // A category can hold a text channel, but that text channel cannot hold another.
    const Reply cat = call("POST", "/servers/" + serverId + "/channels",
                           Json{{"name", "Talk"}, {"type", "CATEGORY"}, {"parentId", nullptr}}, alice.access);
    QCOMPARE(cat.status, 201);
    const Reply nested = call("POST", "/servers/" + serverId + "/channels",
                              Json{{"name", "chat"}, {"type", "TEXT"}, {"parentId", cat.body["id"]}}, alice.access);
    QCOMPARE(nested.status, 201);
    QCOMPARE(call("POST", "/servers/" + serverId + "/channels",
                  Json{{"name", "deep"}, {"type", "TEXT"}, {"parentId", nested.body["id"]}}, alice.access)
                 .error(),
             QStringLiteral("invalid_parent"));
    QVERIFY(!alicePeer->next("CHANNEL_CREATE").is_null());

    // An expired invite no longer lets anyone in.
    const Reply timed = call("POST", "/servers/" + serverId + "/invites",
                             Json{{"maxUses", nullptr}, {"expiresInHours", 1}}, alice.access);
    // One hour reaches the invite's expiry. It also exceeds the 600 s token lifetime, so Carol
    // signs in again before trying.
    _clock->advance(std::chrono::hours(1));
    const Account carolLater = login(carol);
    QCOMPARE(call("POST", "/invites/" + text(timed.body["code"]) + "/join", nullptr, carolLater.access).error(),
             QStringLiteral("invite_expired"));
}

void TstReferenceService::inviteCodeIsOnePathSegment() {
    const Account a = registerUser(QStringLiteral("uma"));
    // The encoded "/" and "?" stay inside the code. The route runs and rejects the unknown invite
    // rather than the path.
    const Reply r = call("POST", "/invites/a%2Fb%3Fc/join", nullptr, a.access);
    QCOMPARE(r.status, 404);
    QCOMPARE(r.error(), QStringLiteral("invalid_invite"));  // the route matched, with the whole code as one segment
    // A literal slash splits the code, so no route matches at all.
    QCOMPARE(call("POST", "/invites/a/b/join", nullptr, a.access).error(), QStringLiteral("not_found"));
}

void TstReferenceService::messageReachesEachDeviceWithItsOwnEntry() {
    // Two devices of one user, plus a member and a non-member.
    const Account aliceA = registerUser(QStringLiteral("alice"));
    const Account aliceB = login(aliceA);
    const Account bob = registerUser(QStringLiteral("bob"));
    const Account carol = registerUser(QStringLiteral("carol"));
    QString channel;
    const QString serverId = createServer(aliceA, &channel);
    join(bob, serverId, aliceA);
    auto pA = connectPeer(aliceA), pB = connectPeer(aliceB), pBob = connectPeer(bob), pCarol = connectPeer(carol);
    QVERIFY(pA && pB && pBob && pCarol);

    // One entry per recipient device. The message type and text are arbitrary here.
    auto entry = [](const Account& to, const char* body) {
        return Json{{"recipientDeviceId", to.deviceId.toStdString()}, {"messageType", "prekey"}, {"ciphertext", body}};
    };
    // Carol is no member: her entry must not reach her.
    pA->send(
        Json{{"t", "MESSAGE_CREATE"},
             {"d",
              {{"channelId", channel.toStdString()},
               {"ciphers",
                {entry(bob, "for-bob"), entry(aliceA, "for-a"), entry(aliceB, "for-b"), entry(carol, "for-carol")}},
               {"replyToId", nullptr}}}});
    const Json atBob = pBob->next("MESSAGE_CREATE");
    QVERIFY(!atBob.is_null());
    const Json& d = atBob["d"];
    QCOMPARE(d["ciphertext"], "for-bob");
    QCOMPARE(d["messageType"], "prekey");
    QCOMPARE(text(d["channelId"]), channel);
    QCOMPARE(text(d["authorId"]), aliceA.id);
    QCOMPARE(text(d["senderDeviceId"]), aliceA.deviceId);
    QVERIFY(d["replyToId"].is_null());
    QVERIFY(QDateTime::fromString(text(d["createdAt"]), Qt::ISODateWithMs).isValid());
    // Each device receives only its own entry, never the sender's full cipher list.
    QVERIFY(!d.contains("ciphers"));
    QCOMPARE(pB->next("MESSAGE_CREATE")["d"]["ciphertext"], "for-b");
    QCOMPARE(pA->next("MESSAGE_CREATE")["d"]["ciphertext"], "for-a");
    QVERIFY(pCarol->none("MESSAGE_CREATE"));
    // A wait of 0 checks that no second frame was already delivered to Bob.
    QVERIFY(pBob->none("MESSAGE_CREATE", 0));  // one copy only

    // A reply, then the history: newest first, this device's entries only.
    const QString firstId = text(d["id"]);
    pBob->send(Json{{"t", "MESSAGE_CREATE"},
                    {"d",
                     {{"channelId", channel.toStdString()},
                      {"ciphers", {entry(aliceB, "re-b")}},
                      {"replyToId", firstId.toStdString()}}}});
    const Json reply = pB->next("MESSAGE_CREATE");
    QCOMPARE(text(reply["d"]["replyToId"]), firstId);
    // History is newest first and per device. Alice's second device sees both messages, while Bob
    // sees only the first because the reply had no entry for him.
    const Reply historyB = call("GET", "/channels/" + channel + "/messages", nullptr, aliceB.access);
    QCOMPARE(historyB.body.size(), 2u);
    QCOMPARE(historyB.body[0]["ciphertext"], "re-b");
    QCOMPARE(historyB.body[1]["ciphertext"], "for-b");
    QCOMPARE(text(historyB.body[1]["id"]), firstId);
    const Reply historyBob = call("GET", "/channels/" + channel + "/messages", nullptr, bob.access);
    QCOMPARE(historyBob.body.size(), 1u);
    QCOMPARE(historyBob.body[0]["ciphertext"], "for-bob");
    // A non-member gets 404 here, not 403.
    QCOMPARE(call("GET", "/channels/" + channel + "/messages", nullptr, carol.access).status, 404);

    // Edits go to the devices given; deletion reaches every member.
    QCOMPARE(call("PATCH", "/messages/" + firstId, Json{{"ciphers", {entry(bob, "edited-bob")}}}, bob.access).status,
             403);
    QCOMPARE(call("PATCH", "/messages/" + firstId, Json{{"ciphers", {entry(bob, "edited-bob")}}}, aliceA.access).status,
             204);
    const Json upd = pBob->next("MESSAGE_UPDATE");
    QCOMPARE(upd["d"]["ciphertext"], "edited-bob");
    QVERIFY(upd["d"]["editedAt"].is_string());
    // The edit held only Bob's entry, so Alice's second device hears nothing.
    QVERIFY(pB->none("MESSAGE_UPDATE"));
    QCOMPARE(call("DELETE", "/messages/" + firstId, nullptr, aliceA.access).status, 204);
    QCOMPARE(text(pBob->next("MESSAGE_DELETE")["d"]["id"]), firstId);
    // After deletion Bob's history is empty.
    QCOMPARE(call("GET", "/channels/" + channel + "/messages", nullptr, bob.access).body.size(), 0u);
}

void TstReferenceService::friendRequestPolicy_data() {
    QTest::addColumn<QString>("policy");
    QTest::addColumn<bool>("mutualFriend");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("everyone") << "everyone" << false << 201 << "";
    QTest::newRow("nobody") << "nobody" << true << 403 << "friend_requests_closed";
    // With no shared friend the request is refused, and one shared friend is enough.
    QTest::newRow("friends of friends, none shared")
        << "friends_of_friends" << false << 403 << "friends_of_friends_only";
    QTest::newRow("friends of friends, one shared") << "friends_of_friends" << true << 201 << "";
}

void TstReferenceService::friendRequestPolicy() {
    QFETCH(QString, policy);
    QFETCH(bool, mutualFriend);
    QFETCH(int, status);
    QFETCH(QString, error);
    const Account target = registerUser(QStringLiteral("vera"));
    const Account sender = registerUser(QStringLiteral("walt"));
    // Both sides befriend Xeno, which makes one friend shared.
    if (mutualFriend) {
        const Account both = registerUser(QStringLiteral("xeno"));
        befriend(target, both);
        befriend(sender, both);
    }
    // The policy is set and read back before the request is made.
    QCOMPARE(call("PATCH", "/users/me", Json{{"friendRequestPolicy", policy.toStdString()}}, target.access).status,
             204);
    QCOMPARE(call("GET", "/users/me", nullptr, target.access).body["friendRequestPolicy"], policy.toStdString());
    const Reply r =
        call("POST", "/friends/requests", Json{{"username", "vera"}, {"tag", target.tag.toStdString()}}, sender.access);
    QCOMPARE(r.status, status);
    QCOMPARE(r.error(), error);
}

void TstReferenceService::eventsReachTheRightConnections() {
    const Account alice = registerUser(QStringLiteral("alice"));
    const Account bob = registerUser(QStringLiteral("bob"));
    const Account carol = registerUser(QStringLiteral("carol"));
    auto pAlice = connectPeer(alice), pBob = connectPeer(bob), pCarol = connectPeer(carol);
    QVERIFY(pAlice && pBob && pCarol);

    // Friendship: request, listing from both sides, acceptance.
    const Reply req =
        call("POST", "/friends/requests", Json{{"username", "alice"}, {"tag", alice.tag.toStdString()}}, bob.access);
    QCOMPARE(req.status, 201);
    QVERIFY(!pAlice->next("FRIEND_REQUEST").is_null());
    // Only the addressee hears of the request.
    QVERIFY(pCarol->none("FRIEND_REQUEST"));
    const Reply listed = call("GET", "/friends", nullptr, alice.access);
    QCOMPARE(listed.body.size(), 1u);
    QCOMPARE(listed.body[0]["status"], "pending");
    QCOMPARE(listed.body[0]["direction"], "incoming");
    QCOMPARE(text(listed.body[0]["user"]["id"]), bob.id);
    QCOMPARE(call("GET", "/friends", nullptr, bob.access).body[0]["direction"], "outgoing");
    const QString fid = text(req.body["friendshipId"]);
    // The requester cannot accept their own request.
    QCOMPARE(call("POST", "/friends/requests/" + fid + "/accept", nullptr, bob.access).status,
             403);  // not the addressee
    QCOMPARE(call("POST", "/friends/requests/" + fid + "/accept", nullptr, alice.access).status, 204);
    QVERIFY(!pBob->next("FRIEND_ACCEPTED").is_null());
    QCOMPARE(call("GET", "/friends", nullptr, bob.access).body[0]["status"], "accepted");

    // Presence and profile changes reach friends, not strangers.
    pBob->send(Json{{"t", "STATUS_UPDATE"}, {"d", {{"status", "dnd"}}}});
    // Filtering by user id skips presence frames about anyone else.
    const Json presence = pAlice->next("PRESENCE_UPDATE", "userId", bob.id);
    QVERIFY(!presence.is_null());
    QCOMPARE(presence["d"]["status"], "dnd");
    QVERIFY(pCarol->none("PRESENCE_UPDATE", 150, "userId", bob.id));
    // The negative colour is accepted, while a value of 2^32 is refused a few lines below.
    QCOMPARE(call("PATCH", "/users/me", Json{{"displayName", "Bobby"}, {"avatarColor", -16777216}}, bob.access).status,
             204);
    QCOMPARE(text(pAlice->next("PROFILE_UPDATE")["d"]["userId"]), bob.id);
    // Profiles stay readable over REST by anyone signed in; only the live events are limited.
    QCOMPARE(call("GET", "/users/" + bob.id, nullptr, carol.access).body["displayName"], "Bobby");
    QCOMPARE(call("PATCH", "/users/me", Json{{"avatarColor", 4294967296LL}}, bob.access).status, 400);

    // Typing reaches the other members only; a kick tells the kicked and the rest apart.
    QString channel;
    const QString serverId = createServer(alice, &channel);
    join(bob, serverId, alice);
    join(carol, serverId, alice);
    // The typing user hears no echo, while both other members do.
    pBob->send(Json{{"t", "TYPING"}, {"d", {{"channelId", channel.toStdString()}}}});
    const Json typing = pAlice->next("TYPING");
    QCOMPARE(text(typing["d"]["userId"]), bob.id);
    QCOMPARE(text(typing["d"]["channelId"]), channel);
    QVERIFY(!pCarol->next("TYPING").is_null());
    QVERIFY(pBob->none("TYPING"));
    // A member without a role cannot kick. After the owner kicks, the kicked user gets
    // KICKED_FROM_SERVER and the rest get MEMBER_KICKED.
    QCOMPARE(call("DELETE", "/servers/" + serverId + "/members/" + carol.id, nullptr, bob.access).status, 403);
    QCOMPARE(call("DELETE", "/servers/" + serverId + "/members/" + carol.id, nullptr, alice.access).status, 204);
    QCOMPARE(text(pCarol->next("KICKED_FROM_SERVER")["d"]["serverId"]), serverId);
    QCOMPARE(text(pBob->next("MEMBER_KICKED")["d"]["userId"]), carol.id);
    QVERIFY(pCarol->none("MEMBER_KICKED", 0));

    // Voice states go to the server's members.
    QString voiceChannel;
    const Reply servers = call("GET", "/servers", nullptr, alice.access);
    // The voice channel is found in the server listing, since createServer returns only the text
    // channel.
    for (const Json& c : servers.body[0]["channels"])
        if (c["type"] == "VOICE") voiceChannel = text(c["id"]);
    pBob->send(Json{{"t", "VOICE_STATE_UPDATE"},
                    {"d", {{"channelId", voiceChannel.toStdString()}, {"muted", true}, {"deafened", false}}}});
    const Json vs = pAlice->next("VOICE_STATE_UPDATE");
    QCOMPARE(text(vs["d"]["userId"]), bob.id);
    QCOMPARE(text(vs["d"]["username"]), QStringLiteral("bob"));
    QCOMPARE(vs["d"]["muted"], true);
    QCOMPARE(call("GET", "/servers/" + serverId + "/voice-states", nullptr, alice.access).body.size(), 1u);
    // Destroying the Peer closes its socket. The tests expect the voice state to go, members to
    // hear of it, and Bob's presence to become offline.
    pBob.reset();  // a dropped connection leaves the call
    const Json left = pAlice->next("VOICE_STATE_LEFT");
    QCOMPARE(text(left["d"]["userId"]), bob.id);
    QCOMPARE(text(left["d"]["channelId"]), voiceChannel);
    QCOMPARE(call("GET", "/servers/" + serverId + "/voice-states", nullptr, alice.access).body.size(), 0u);
    QCOMPARE(pAlice->next("PRESENCE_UPDATE", "userId", bob.id)["d"]["status"], "offline");
}

void TstReferenceService::gatewayIdentify_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("validToken");
    QTest::addColumn<QString>("outcome");
    // Versions compare part by part as numbers, so 1.10.0 counts as newer than 1.2.0.
    QTest::newRow("current") << "1.2.0" << true << "READY";
    QTest::newRow("newer") << "1.10.0" << true << "READY";
    QTest::newRow("older patch") << "1.1.9" << true << "VERSION_TOO_OLD";
    // The version is judged before the token, so an old client with a bad token hears
    // VERSION_TOO_OLD, not 4003.
    QTest::newRow("older, bad token") << "1.0.0" << false << "VERSION_TOO_OLD";
    QTest::newRow("no version") << "" << true << "VERSION_TOO_OLD";
    QTest::newRow("bad token") << "1.2.0" << false << "4003";
}

// The service from init is replaced by one with these options, on a new port with an empty model.
void TstReferenceService::gatewayIdentify() {
    QFETCH(QString, version);
    QFETCH(bool, validToken);
    QFETCH(QString, outcome);
    ReferenceServiceOptions o;
    o.clock = _clock.get();
    o.latestVersion = QStringLiteral("1.2.0");
    o.downloadUrl = QStringLiteral("http://127.0.0.1:9/get");
    o.heartbeatIntervalMs = 12345;
    _service = std::make_unique<ReferenceService>(o);
    QVERIFY(_service->listen());
    const Account a = registerUser(QStringLiteral("yuri"));

    Peer peer(_service->gatewayUrl());
    const Json hello = peer.next("HELLO");
    // The interval comes from the options, and a heartbeat is answered even before IDENTIFY.
    QCOMPARE(hello["d"]["heartbeatIntervalMs"], 12345);
    peer.send(Json{{"t", "HEARTBEAT"}});
    QVERIFY(!peer.next("HEARTBEAT_ACK").is_null());
    peer.send(Json{
        {"t", "IDENTIFY"},
        {"d", {{"token", validToken ? a.access.toStdString() : "nope"}, {"clientVersion", version.toStdString()}}}});
    if (outcome == QLatin1String("READY")) {
        const Json ready = peer.next("READY");
        QCOMPARE(text(ready["d"]["deviceId"]), a.deviceId);
        QCOMPARE(text(ready["d"]["user"]["id"]), a.id);
        QCOMPARE(ready["d"]["user"]["status"], "online");
    } else if (outcome == QLatin1String("VERSION_TOO_OLD")) {
        const Json old = peer.next("VERSION_TOO_OLD");
        QCOMPARE(old["d"]["latestVersion"], "1.2.0");
        QCOMPARE(old["d"]["downloadUrl"], "http://127.0.0.1:9/get");
        QVERIFY(peer.none("READY"));
    } else {
        QVERIFY(peer.waitClosed());
        QCOMPARE(int(peer.socket.closeCode()), 4003);
    }
}

// Each step: "beat" sends a HEARTBEAT and waits for its acknowledgement, "+N" advances the clock N ms, "open" and
// "closed" check the connection. The interval is 1000 ms, so two intervals of silence close it.
void TstReferenceService::silentGatewayConnectionIsClosed_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("identified");
    QTest::newRow("silent from the start") << QStringList{"+1999", "open", "+1", "closed"} << false;
    QTest::newRow("silent after identifying") << QStringList{"+1999", "open", "+1", "closed"} << true;
    // The beat after 1500 ms restarts the count. After each later beat, 1999 ms keeps the
    // connection open, and one more ms reaches 2000 and closes it.
    QTest::newRow("each heartbeat restarts the wait")
        << QStringList{"+1500", "beat", "+1999", "open", "beat", "+1999", "open", "+1", "closed"} << true;
    // Beats 1000 ms apart never leave two intervals of silence.
    QTest::newRow("heartbeats keep it open")
        << QStringList{"beat", "+1000", "beat", "+1000", "beat", "+1000", "beat", "+1000", "open"} << true;
}

void TstReferenceService::silentGatewayConnectionIsClosed() {
    QFETCH(QStringList, steps);
    QFETCH(bool, identified);
    // A 1000 ms interval makes the deadline 2000 ms of silence on the FakeClock.
    ReferenceServiceOptions o;
    o.clock = _clock.get();
    o.heartbeatIntervalMs = 1000;
    _service = std::make_unique<ReferenceService>(o);
    QVERIFY(_service->listen());
    const Account a = registerUser(QStringLiteral("vera"));
    Peer peer(_service->gatewayUrl());
    if (identified) {
        QVERIFY(!peer.identify(a.access).is_null());
    } else {
        QVERIFY(!peer.next("HELLO").is_null());
    }
    for (const QString& step : steps) {
        if (step == QLatin1String("beat")) {
            peer.send(Json{{"t", "HEARTBEAT"}});
            QVERIFY(!peer.next("HEARTBEAT_ACK").is_null());
        } else if (step.startsWith(u'+')) {
            _clock->advance(std::chrono::milliseconds(step.mid(1).toInt()));
        } else if (step == QLatin1String("open")) {
            // "open" only checks that no close happens within 100 ms of real time.
            QVERIFY(!peer.waitClosed(100));
        } else {
            QVERIFY(peer.waitClosed());
            QCOMPARE(int(peer.socket.closeCode()), GatewayHub::kHeartbeatTimeoutCode);
        }
    }
    // After a timeout close, the identified connection no longer counts.
    if (identified && steps.last() == QLatin1String("closed")) QCOMPARE(_service->gateway().identifiedConnections(), 0);
}

void TstReferenceService::voiceRequestsWithoutAndWithSignalling() {
    const Account alice = registerUser(QStringLiteral("alice"));
    const Account bob = registerUser(QStringLiteral("bob"));
    auto pAlice = connectPeer(alice), pBob = connectPeer(bob);
    QVERIFY(pAlice && pBob);
    // With no signalling installed, the answer keeps the reqId and reports voice_unavailable.
    pAlice->send(Json{{"t", "VOICE_JOIN"}, {"d", {{"channelId", "c"}}}, {"reqId", "1"}});
    const Json refused = pAlice->next("VOICE_JOIN");
    QCOMPARE(refused["reqId"], "1");
    QCOMPARE(refused["d"]["error"], "voice_unavailable");

    EchoVoice voice;
    _service->setVoiceSignalling(&voice);
    // EchoVoice is told to notify Bob's device, so Bob should get VOICE_NEW_PRODUCER and Alice
    // should not.
    pAlice->send(Json{{"t", "VOICE_CONSUME"}, {"d", {{"notify", bob.deviceId.toStdString()}}}, {"reqId", "2"}});
    const Json answer = pAlice->next("VOICE_CONSUME");
    QCOMPARE(answer["reqId"], "2");
    QCOMPARE(answer["d"]["echo"], "VOICE_CONSUME");
    QCOMPARE(text(answer["d"]["userId"]), alice.id);
    const Json produced = pBob->next("VOICE_NEW_PRODUCER");
    QCOMPARE(text(produced["d"]["deviceId"]), alice.deviceId);
    QVERIFY(pAlice->none("VOICE_NEW_PRODUCER", 0));
    // The thrown AppError comes back as voice_failed with its message as the reason.
    pAlice->send(Json{{"t", "VOICE_PRODUCE"}, {"d", Json::object()}, {"reqId", "3"}});
    const Json failed = pAlice->next("VOICE_PRODUCE");
    QCOMPARE(failed["d"]["error"], "voice_failed");
    QCOMPARE(failed["d"]["reason"], "no producer here");
    pAlice->send(Json{{"t", "VOICE_LEAVE"}, {"d", Json::object()}});
    // QTRY_COMPARE polls, since leave runs only once the service has handled the frame.
    QTRY_COMPARE(voice.left, QStringList{alice.deviceId});
    // The signalling lives on this stack frame, so it is detached before the service outlives it.
    _service->setVoiceSignalling(nullptr);
}

void TstReferenceService::adminTagBanAndAccess() {
    // "root" is an admin through init's options. The two "zed" accounts share a name with
    // different tags.
    const Account root = registerUser(QStringLiteral("root"));
    const Account z1 = registerUser(QStringLiteral("zed"));
    const Account z2 = registerUser(QStringLiteral("zed"));
    QCOMPARE(call("GET", "/admin/users?q=zed", nullptr, z1.access).status, 403);
    const Reply found = call("GET", "/admin/users?q=zed", nullptr, root.access);
    QCOMPARE(found.status, 200);
    QCOMPARE(found.body.size(), 2u);

    // Another account of the same name already holds that tag, so the change is refused with 409.
    const Reply taken =
        call("PATCH", "/admin/users/" + z1.id + "/tag", Json{{"tag", z2.tag.toStdString()}}, root.access);
    QCOMPARE(taken.status, 409);
    QCOMPARE(taken.error(), QStringLiteral("tag_taken"));
    QCOMPARE(call("PATCH", "/admin/users/" + z1.id + "/tag", Json{{"tag", "12a4"}}, root.access).error(),
             QStringLiteral("invalid_tag"));
    // Picks a tag that z2 surely does not hold.
    const QString freeTag = z2.tag == QLatin1String("4242") ? QStringLiteral("4243") : QStringLiteral("4242");
    QCOMPARE(call("PATCH", "/admin/users/" + z1.id + "/tag", Json{{"tag", freeTag.toStdString()}}, root.access).status,
             204);
    QCOMPARE(text(call("GET", "/users/me", nullptr, z1.access).body["tag"]), freeTag);

    const Reply badge =
        call("POST", "/admin/badges",
             Json{{"key", "early"}, {"name", "Early"}, {"description", "Was here"}, {"icon", "*"}, {"color", -1}},
             root.access);
    QCOMPARE(badge.status, 201);
    // A second badge with the same key is refused even with another name.
    QCOMPARE(
        call("POST", "/admin/badges",
             Json{{"key", "early"}, {"name", "Again"}, {"description", ""}, {"icon", "*"}, {"color", 0}}, root.access)
            .status,
        409);
    // Connected first, so the grant and ban events can be seen live.
    auto pZ = connectPeer(z1);
    QVERIFY(pZ);
    QCOMPARE(call("POST", "/admin/users/" + z1.id + "/badges", Json{{"badgeId", badge.body["id"]}}, root.access).status,
             204);
    QVERIFY(!pZ->next("BADGE_GRANTED").is_null());
    QCOMPARE(call("GET", "/users/me", nullptr, z1.access).body["badges"][0]["key"], "early");

    // A ban notifies with its reason, closes the connection, ends the tokens, refuses sign-in with
    // 403 and marks the device revoked.
    QCOMPARE(call("POST", "/admin/users/" + z1.id + "/ban", Json{{"reason", "spam"}}, root.access).status, 204);
    QCOMPARE(pZ->next("BANNED")["d"]["reason"], "spam");
    QVERIFY(pZ->waitClosed());
    QCOMPARE(call("GET", "/users/me", nullptr, z1.access).status, 401);
    // The new tag is needed for signing in after the tag change.
    Account again = z1;
    again.tag = freeTag;
    const Reply refused = call("POST", "/auth/login",
                               Json{{"username", "zed"},
                                    {"tag", freeTag.toStdString()},
                                    {"password", "password1"},
                                    {"device", devicePayload()}});
    QCOMPARE(refused.status, 403);
    QCOMPARE(refused.error(), QStringLiteral("banned"));
    QCOMPARE(refused.body["reason"], "spam");
    const Reply detail = call("GET", "/admin/users/" + z1.id, nullptr, root.access);
    QCOMPARE(detail.body["banned"], true);
    QCOMPARE(detail.body["bannedReason"], "spam");
    QVERIFY(!detail.body["devices"][0]["revokedAt"].is_null());
    // After unbanning, signing in works again.
    QCOMPARE(call("POST", "/admin/users/" + z1.id + "/unban", nullptr, root.access).status, 204);
    int status = 0;
    login(again, std::nullopt, &status);
    QCOMPARE(status, 200);
}

// Runs the test object without a GUI application, since only networking and the event loop are
// needed.
QTEST_GUILESS_MAIN(TstReferenceService)
#include "tst_reference_service.moc"
