// Start-up restore, sign-in, registration and the sign-out paths of the application state, against the scripted
// service.

#include "message_scene.h"
#include "scripted_state.h"

#include <QSignalSpy>
#include "support/qt_test.h"

using scripted::Reply;
using namespace std::chrono_literals;

namespace {
// The four keys a signed-in session writes to the store; the failure tests check that none of them
// is left after a sign-in that does not complete.
const QStringList kSessionKeys = {"access_token", "refresh_token", "current_user", "device_id"};

// Returns the top-level keys of a request body in the order body.items() yields them, so a test
// can compare a body's exact set of fields: an object with username and tag gives
// ["username","tag"].
Json bodyKeys(const Json& body) {
    Json keys = Json::array();
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    return keys;
}

// Fills every per-account collection so a sign-out has something to clear.
void fillAccountState(AppState& s) {
    // Each collection gets one entry so that any one a sign-out misses shows up in leftovers().
    s.servers.push_back(ServerModel::fromJson(Json{{"id", "s1"}, {"name", "S"}}));
    s.friends.push_back(FriendEntry::fromJson(Json{{"friendshipId", "f1"},
                                                   {"status", "accepted"},
                                                   {"direction", "incoming"},
                                                   {"user", ScriptedState::user("u2", "bob", "0002")}}));
    s.dmChannels.push_back(ChannelModel::fromJson(Json{{"id", "dm1"}, {"type", "DM"}}));
    s.dmPeerByChannel["dm1"] = "u2";
    // operator[] inserts an empty value under the key, which is enough to make these maps
    // non-empty.
    s.messagesByChannel["c1"];
    s.membersByServer["s1"];
    s.rolesByServer["s1"];
    s.voiceStatesByChannel["v1"];
    s.presence["u2"] = PresenceStatus::online;
    s.typingByChannel["c1"].insert("u2");
    s.lastReadAt["c1"] = QDateTime::currentDateTimeUtc();
    s.lastMessageAt["c1"] = QDateTime::currentDateTimeUtc();
    s.unreadByChannel["c1"] = 3;
    s.deviceListCache["u2"] = AppState::DeviceList{Json::array(), 1};
    s.ringingCalls.insert("dm1");
    // An empty object still counts as present: leftovers() tests whether the optional holds a
    // value, not what is in it.
    s.pendingDevicePayload = Json::object();
}

// Returns the name of every account field that still holds something, so a QCOMPARE against an
// empty list prints exactly which fields a sign-out left behind.
QStringList leftovers(const AppState& s) {
    QStringList out;
    // The flag is true when the field is already cleared; only a false flag adds the name.
    auto check = [&](bool empty, const char* name) {
        if (!empty) out << QString::fromLatin1(name);
    };
    check(!s.currentUser, "currentUser");
    check(!s.deviceId, "deviceId");
    check(s.servers.empty(), "servers");
    check(s.friends.empty(), "friends");
    check(s.dmChannels.empty(), "dmChannels");
    check(s.dmPeerByChannel.empty(), "dmPeerByChannel");
    check(s.messagesByChannel.empty(), "messagesByChannel");
    check(s.membersByServer.empty(), "membersByServer");
    check(s.rolesByServer.empty(), "rolesByServer");
    check(s.voiceStatesByChannel.empty(), "voiceStatesByChannel");
    check(s.presence.empty(), "presence");
    check(s.typingByChannel.empty(), "typingByChannel");
    check(s.lastReadAt.empty(), "lastReadAt");
    check(s.lastMessageAt.empty(), "lastMessageAt");
    check(s.unreadByChannel.empty(), "unreadByChannel");
    check(s.deviceListCache.empty(), "deviceListCache");
    check(s.ringingCalls.empty(), "ringingCalls");
    check(!s.pendingDevicePayload, "pendingDevicePayload");
    return out;
}
}  // namespace

// Qt Test runs each slot once per row of its matching _data slot, pairing them by name, so the
// order of declaration does not matter.
class TestAppStateSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void restore_data();
    void restore();
    void restoreKeepsSessionAfterTwentySeconds();
    void signInWithTwoFactorStep();
    void refusedSignInLeavesNothingStored_data();
    void refusedSignInLeavesNothingStored();
    void failedStoreWriteTakesTheSessionBack();
    void registrationSendsItsOwnPayloadAndDropsThePendingOne();
    void logoutTellsTheServiceAndClearsTheAccount();
    void logoutWithoutRefreshTokenSendsNoRequest();
    void forcedSignOut_data();
    void signOutInTheSameTurnAsADecryptLeavesTheStoreEmpty_data();
    void signOutInTheSameTurnAsADecryptLeavesTheStoreEmpty();
    void forcedSignOut();
    void refreshWhileSignedIn_data();
    void refreshWhileSignedIn();
    void lateReplyBelongsToItsOwnSession_data();
    void lateReplyBelongsToItsOwnSession();
};

void TestAppStateSession::restore_data() {
    // The store keys written before the restore; the refresh token and the lock PIN entries are
    // always written, whatever this list holds.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("userRecord");
    QTest::addColumn<int>("loadStatus");     // 0: the loads succeed; -1: no reply
    QTest::addColumn<int>("refreshStatus");  // the refresh's answer to a 401; -1: no reply
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("wiped");

    // refresh_token is not listed because restore() writes it in every row.
    const QStringList all = {"access_token", "current_user", "device_id"};
    const QString record = R"({"id":"u1","username":"alice","tag":"0001"})";
    QTest::newRow("all three stored") << all << record << 0 << 401 << true << false;
    QTest::newRow("no device id") << QStringList{"access_token", "current_user"} << record << 0 << 401 << false
                                  << false;
    QTest::newRow("no access token") << QStringList{"current_user", "device_id"} << record << 0 << 401 << false
                                     << false;
    QTest::newRow("no user record") << QStringList{"access_token", "device_id"} << record << 0 << 401 << false << false;
    QTest::newRow("user record not JSON") << all << "{not json" << 0 << 401 << false << false;
    QTest::newRow("user record without tag")
        << all << R"({"id":"u1","username":"alice"})" << 0 << 401 << false << false;
    // Loads answer 401 and the refresh is refused with 401, so this is the only row that ends the
    // session and wipes the store.
    QTest::newRow("401 after the refresh") << all << record << 401 << 401 << false << true;
    // Only a refusal of the stored refresh token ends the session: a refresh that got no reply, or one the service
    // could not serve, keeps it like any other failure.
    QTest::newRow("401, the refresh gets no reply") << all << record << 401 << -1 << true << false;
    QTest::newRow("401, the refresh fails with 500") << all << record << 401 << 500 << true << false;
    // A 500 on the loads is not an authentication failure, so the stored session stays signed in.
    QTest::newRow("service error") << all << record << 500 << 401 << true << false;
    QTest::newRow("no reply") << all << record << -1 << 401 << true << false;
}

void TestAppStateSession::restore() {
    QFETCH(QStringList, present);
    QFETCH(QString, userRecord);
    QFETCH(int, loadStatus);
    QFETCH(int, refreshStatus);
    QFETCH(bool, signedIn);
    QFETCH(bool, wiped);

    ScriptedState f;
    auto& e = f.store->entries();
    if (present.contains("access_token")) e["access_token"] = "a1";
    if (present.contains("current_user")) e["current_user"] = userRecord;
    if (present.contains("device_id")) e["device_id"] = "d1";
    e["refresh_token"] = "r1";
    e["applock_pin_salt"] = "salt";
    e["applock_pin_hash"] = "hash";
    // Counts every entry, including the refresh token and the lock PIN, so the not-signed-in
    // branch can show that the restore neither added nor removed anything.
    const auto before = e.size();
    // Failing replies are scripted only for rows whose loads fail; -1 becomes a dropped reply, and
    // any other value becomes an error with that status.
    if (loadStatus != 0) {
        const Reply failing = loadStatus < 0 ? Reply::dropped() : Reply::error(loadStatus, "nope");
        for (const char* path : {"/servers", "/users/me", "/friends"}) f.service.reply("GET", path, failing);
        // The refresh reply is scripted for every failing row, but only a 401 on a load gives the
        // refresh a reason to run.
        f.service.reply("POST", "/auth/refresh",
                        refreshStatus < 0 ? Reply::dropped() : Reply::error(refreshStatus, "invalid_token"));
    }

    QSignalSpy changed(f.state.get(), &ChangeNotifier::changed);
    awaitTask(f.state->bootstrap());

    QCOMPARE(f.state->bootstrapping, false);
    // At least one change notification, whatever the outcome, so the UI can leave its start-up
    // screen.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(bool(f.state->currentUser), signedIn);
    if (signedIn) {
        QCOMPARE(f.state->currentUser->handle(), QString("alice#0001"));
        QCOMPARE(f.state->deviceId, std::optional<QString>("d1"));
        QVERIFY(f.store->entries().contains("signal_identity"));
        // Polled, because the gateway connection attempt may come after bootstrap() has returned.
        QTRY_COMPARE(f.service.gatewayAttempts(), 1);
    }
    // A refused session says so on the sign-in screen.
    QCOMPARE(f.state->sessionEndedByService, wiped);
    if (wiped) {
        // A refused session clears the whole store, including the lock PIN entries and the
        // encryption identity added during the restore.
        QVERIFY2(f.store->entries().empty(), "the lock PIN and the encryption identity go too");
        QCOMPARE(f.state->deviceId, std::nullopt);
    } else if (signedIn) {
        // A kept session leaves its tokens and the lock PIN in place.
        for (const char* key : {"access_token", "refresh_token", "applock_pin_hash"}) QVERIFY2(f.stored(key), key);
    } else if (!signedIn) {
        // Nothing read further, nothing wiped.
        QCOMPARE(f.store->entries().size(), before);
        QVERIFY(f.service.requests().empty());
    }
}

void TestAppStateSession::restoreKeepsSessionAfterTwentySeconds() {
    ScriptedState f;
    auto& e = f.store->entries();
    e["access_token"] = "a1";
    e["current_user"] = R"({"id":"u1","username":"alice","tag":"0001"})";
    e["device_id"] = "d1";
    // The server list answers only after the limit; the other loads at once.
    f.service.reply("GET", "/servers",
                    Reply::json(200, Json::array({Json{{"id", "s1"}, {"name", "Late"}}})).heldBack());

    auto task = f.state->bootstrap();
    // Waits until the held request and the friends request have both been sent, so the limit is
    // being timed before the clock moves.
    QTRY_COMPARE(f.service.heldReplies(), 1);
    QTRY_COMPARE(f.service.requestsTo("GET", "/friends").size(), std::size_t(1));
    QVERIFY(f.state->bootstrapping);
    // The clock is the fixture's own: 19999 ms is still under the limit, and one more millisecond
    // reaches 20000 ms, which ends the start-up wait.
    f.clock.advance(19999ms);
    QVERIFY(f.state->bootstrapping);
    f.clock.advance(1ms);
    awaitTask(std::move(task));
    QCOMPARE(f.state->bootstrapping, false);
    QVERIFY(f.state->currentUser);
    // The servers are still empty because the held reply has not arrived yet.
    QVERIFY(f.state->servers.empty());
    // The limit cancels nothing: the late load still lands.
    f.service.releaseHeld();
    QTRY_COMPARE(f.state->servers.size(), std::size_t(1));
    QCOMPARE(f.state->servers[0].name, QString("Late"));
}

void TestAppStateSession::signInWithTwoFactorStep() {
    ScriptedState f;
    // replyOnce() replies are used in turn: the first login gets the two-factor refusal and the
    // second gets the success.
    f.service.replyOnce("POST", "/auth/login", Reply::error(401, "totp_required"));
    f.service.replyOnce("POST", "/auth/login", Reply::json(200, ScriptedState::signInReply()));

    bool refused = false;
    try {
        awaitTask(f.state->login("alice", "0001", "pw", std::nullopt));
    } catch (const ApiError& e) {
        // Only a 401 ApiError counts as the expected refusal; any other exception leaves the test
        // to fail.
        refused = e.status == 401;
    }
    QVERIFY(refused);
    QVERIFY(!f.state->currentUser);
    // The refused attempt keeps its device registration, so the retry with a code can send the
    // same one.
    QVERIFY(f.state->pendingDevicePayload);
    awaitTask(f.state->login("alice", "0001", "pw", QString("123456")));

    const auto logins = f.service.requestsTo("POST", "/auth/login");
    QCOMPARE(logins.size(), std::size_t(2));
    const Json first = logins[0].json();
    const Json second = logins[1].json();
    // With no code given, the body has no totpCode key at all, not an empty one.
    QCOMPARE(bodyKeys(first), (Json{"username", "tag", "password", "device"}));
    QCOMPARE(bodyKeys(second), (Json{"username", "tag", "password", "totpCode", "device"}));
    QCOMPARE(second["totpCode"], Json("123456"));
    // The same device payload goes out on both attempts, one-time prekeys included.
    QVERIFY2(first["device"] == second["device"], "a retried sign-in sends the same registration");
    QCOMPARE(first["device"]["name"], Json("Windows Desktop"));

    // The pending registration is dropped once a sign-in succeeds.
    QVERIFY(!f.state->pendingDevicePayload);
    QCOMPARE(f.state->deviceId, std::optional<QString>("d1"));
    auto& e = f.store->entries();
    QCOMPARE(e["access_token"], QString("a1"));
    QCOMPARE(e["refresh_token"], QString("r1"));
    QCOMPARE(e["current_user"], QString(R"({"id":"u1","username":"alice","tag":"0001"})"));
    QCOMPARE(e["device_id"], QString("d1"));
    // After a successful sign-in exactly one gateway connection is open.
    QTRY_COMPARE(f.service.openConnections(), 1);

    // After a success the next sign-in builds a new registration.
    f.service.replyOnce("POST", "/auth/login", Reply::json(200, ScriptedState::signInReply()));
    awaitTask(f.state->login("alice", "0001", "pw", std::nullopt));
    const Json third = f.service.requestsTo("POST", "/auth/login")[2].json();
    // Different one-time prekeys show that a fresh registration was built instead of the first one
    // being reused.
    QVERIFY(third["device"]["oneTimePreKeys"] != first["device"]["oneTimePreKeys"]);
    // Still one connection, so a second sign-in does not leave an earlier connection open beside
    // the new one.
    QTRY_COMPARE(f.service.openConnections(), 1);
}

void TestAppStateSession::refusedSignInLeavesNothingStored_data() {
    // Each row is either an outright refusal or a 200 reply that is missing a field or has one of
    // the wrong type; every row must fail.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reply");
    const Json ok = ScriptedState::signInReply();
    // Copies the good sign-in reply, removes one key and serialises the rest as the reply body.
    auto without = [&](const char* key) {
        Json r = ok;
        r.erase(key);
        return QString::fromUtf8(json::serialize(r));
    };
    QTest::newRow("refused") << 403 << R"({"error":"invalid_credentials"})";
    QTest::newRow("no refresh token") << 200 << without("refreshToken");
    QTest::newRow("no access token") << 200 << without("accessToken");
    QTest::newRow("no device id") << 200 << without("deviceId");
    Json badUser = ok;
    badUser["user"].erase("tag");
    QTest::newRow("user without tag") << 200 << QString::fromUtf8(json::serialize(badUser));
    Json numberToken = ok;
    numberToken["accessToken"] = 5;
    QTest::newRow("token not a text") << 200 << QString::fromUtf8(json::serialize(numberToken));
}

void TestAppStateSession::refusedSignInLeavesNothingStored() {
    QFETCH(int, status);
    QFETCH(QString, reply);
    ScriptedState f;
    // A reply built straight from a status and raw body bytes, so a malformed reply reaches the
    // client exactly as written.
    f.service.replyOnce("POST", "/auth/login", Reply{status, reply.toUtf8()});
    QSignalSpy changed(f.state.get(), &ChangeNotifier::changed);

    bool failed = false;
    try {
        awaitTask(f.state->login("alice", "0001", "pw", std::nullopt));
    } catch (const AppError&) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(!f.state->currentUser);
    QVERIFY(!f.state->deviceId);
    for (const QString& key : kSessionKeys) QVERIFY2(!f.store->entries().contains(key), qPrintable(key));
    // The registration survives a failed attempt and waits for the next one.
    QVERIFY2(f.state->pendingDevicePayload, "the registration waits for the next attempt");
    QCOMPARE(f.service.gatewayAttempts(), 0);
    // No change notification means that observers never saw a partial session.
    QCOMPARE(changed.count(), 0);
}

void TestAppStateSession::failedStoreWriteTakesTheSessionBack() {
    ScriptedState f;
    f.service.replyOnce("POST", "/auth/login", Reply::json(200, ScriptedState::signInReply()));
    // The hook is called for store operations; throwing on the device_id write makes saving the
    // session fail partway through.
    f.store->onCall = [](const QString& op, const QString& key) {
        if (op == "write" && key == "device_id") throw StorageError("disk full");
    };
    bool failed = false;
    try {
        awaitTask(f.state->login("alice", "0001", "pw", std::nullopt));
    } catch (const StorageError&) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(!f.state->currentUser);
    // No session key remains, however many were written before the failing write.
    for (const QString& key : kSessionKeys) QVERIFY2(!f.store->entries().contains(key), qPrintable(key));
    // No gateway connection is attempted for a session that could not be saved.
    QCOMPARE(f.service.gatewayAttempts(), 0);
}

void TestAppStateSession::registrationSendsItsOwnPayloadAndDropsThePendingOne() {
    ScriptedState f;
    // A refused sign-in leaves a pending device payload for registration to compare against.
    f.service.replyOnce("POST", "/auth/login", Reply::error(403, "invalid_credentials"));
    try {
        awaitTask(f.state->login("alice", "0001", "pw", std::nullopt));
    } catch (const ApiError&) {
    }
    const Json pending = *f.state->pendingDevicePayload;
    Json reply = ScriptedState::signInReply();
    // The registration reply has no deviceId field, only device.id, and the state must take its
    // device id (d9) from there.
    reply.erase("deviceId");
    reply["device"] = Json{{"id", "d9"}};
    f.service.replyOnce("POST", "/auth/register", Reply::json(201, reply));
    awaitTask(f.state->registerUser("alice", "pw"));

    const Json body = f.service.requestsTo("POST", "/auth/register")[0].json();
    QCOMPARE(bodyKeys(body), (Json{"username", "password", "device"}));
    // Registration builds and sends its own device payload, not the one left pending by the
    // sign-in.
    QVERIFY(body["device"] != pending);
    QCOMPARE(f.state->deviceId, std::optional<QString>("d9"));
    QVERIFY2(!f.state->pendingDevicePayload, "a registered device never sends an older sign-in payload");
    QTRY_COMPARE(f.service.openConnections(), 1);
}

void TestAppStateSession::logoutTellsTheServiceAndClearsTheAccount() {
    ScriptedState f;
    f.signIn();
    f.service.reply("POST", "/auth/logout", Reply::json(200));
    fillAccountState(*f.state);
    f.state->setDraft("c1", "half a thought");
    // Moving the clock on by 500 ms lets the draft reach the preferences, which the next line
    // checks, so the logout has a saved draft to remove.
    f.clock.advance(500ms);
    QVERIFY(Preferences::getString("drafts"));

    awaitTask(f.state->logout());
    const auto logouts = f.service.requestsTo("POST", "/auth/logout");
    QCOMPARE(logouts.size(), std::size_t(1));
    // The logout body is exactly the stored refresh token and nothing else.
    QCOMPARE(logouts[0].json(), (Json{{"refreshToken", "r1"}}));
    QCOMPARE(leftovers(*f.state), QStringList());
    QVERIFY(f.state->drafts.empty());
    // The saved drafts are removed from the preferences as well as from memory.
    QVERIFY(!Preferences::getString("drafts"));
    QVERIFY(f.store->entries().empty());
    // The gateway connection is closed after the logout.
    QTRY_COMPARE(f.service.openConnections(), 0);
}

void TestAppStateSession::logoutWithoutRefreshTokenSendsNoRequest() {
    ScriptedState f;
    f.signIn();
    // With no refresh token stored there is nothing to send to the service, but the local sign-out
    // must still happen.
    f.store->entries().erase("refresh_token");
    awaitTask(f.state->logout());
    QVERIFY(f.service.requestsTo("POST", "/auth/logout").empty());
    QVERIFY(!f.state->currentUser);
    QVERIFY(f.store->entries().empty());
}

void TestAppStateSession::forcedSignOut_data() {
    QTest::addColumn<QString>("frame");
    // A reason of "-" means forcedLogoutReason must stay empty; otherwise it is the text expected
    // there.
    QTest::addColumn<QString>("reason");  // "-" for none
    QTest::newRow("ban with reason") << R"({"t":"BANNED","d":{"reason":"spam"}})"
                                     << "spam";
    // A ban with no reason, or with no data at all, falls back to the same fixed default text.
    QTest::newRow("ban without reason") << R"({"t":"BANNED","d":{}})"
                                        << "Twoje konto zostało zbanowane";
    QTest::newRow("ban without data") << R"({"t":"BANNED"})"
                                      << "Twoje konto zostało zbanowane";
    // A forced sign-out ignores any reason it carries.
    QTest::newRow("forced sign-out") << R"({"t":"FORCE_LOGOUT","d":{"reason":"ignored"}})"
                                     << "-";
}

void TestAppStateSession::forcedSignOut() {
    QFETCH(QString, frame);
    QFETCH(QString, reason);
    ScriptedState f;
    f.signIn();
    fillAccountState(*f.state);
    f.state->setDraft("c1", "kept");
    f.clock.advance(500ms);
    // The request count from before the frame, so the test can show that a forced sign-out sends
    // nothing to the service, not even a logout.
    const std::size_t requestsBefore = f.service.requests().size();

    // The frame arrives on the gateway connection, as it would from the service.
    f.service.pushText(frame);
    QTRY_VERIFY(!f.state->currentUser);
    QCOMPARE(leftovers(*f.state), QStringList());
    QCOMPARE(f.state->forcedLogoutReason, reason == "-" ? std::nullopt : std::optional<QString>(reason));
    // Without a reason to show, the sign-in screen still says that the session ended.
    QCOMPARE(f.state->sessionEndedByService, reason == "-");
    QVERIFY(f.store->entries().empty());
    QCOMPARE(f.service.requests().size(), requestsBefore);
    // Drafts go with the account, also on a forced sign-out: the next account on this device never sees them.
    QCOMPARE(f.state->draftFor("c1"), QString());
    QVERIFY(!Preferences::getString("drafts"));
    QTRY_COMPARE(f.service.openConnections(), 0);
}

void TestAppStateSession::signOutInTheSameTurnAsADecryptLeavesTheStoreEmpty_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("messageFirst");
    QTest::newRow("message, then forced sign-out") << "FORCE_LOGOUT" << true;
    QTest::newRow("message, then ban") << "BANNED" << true;
    QTest::newRow("forced sign-out, then message") << "FORCE_LOGOUT" << false;
}

// The message's decrypt queues session writes for a later turn; the sign-out's wipe in between must stay final.
void TestAppStateSession::signOutInTheSameTurnAsADecryptLeavesTheStoreEmpty() {
    QFETCH(QString, type);
    QFETCH(bool, messageFirst);
    MessageScene s;
    // Waits until the encryption session store has loaded, so the decrypt writes its session
    // changes through it.
    QTRY_VERIFY(s.state->e2ee.sessionStore && s.state->e2ee.sessionStore->kv().isLoaded());
    // Peer u2 on device d21 encrypts "hello" for user u1 on device d1 in channel c1.
    const Json event = s.peer("u2", "d21").messageFor("u1", "d1", "m1", "c1", "hello");
    // An empty data object, so a ban takes its default reason; only the ordering is under test
    // here.
    const Json signOut{{"t", json::toStd(type)}, {"d", Json::object()}};
    const Json message{{"t", "MESSAGE_CREATE"}, {"d", event}};
    // Written together, so both frames are read in one turn of the client's loop.
    s.service.push(messageFirst ? message : signOut);
    s.service.push(messageFirst ? signOut : message);
    QTRY_VERIFY(!s.state->currentUser);
    // Gives the session writes the decrypt queued time to run; any of them that lands after the
    // wipe would show up as a leftover key.
    QTest::qWait(50);
    QStringList left;
    for (const auto& [key, value] : s.store->entries()) left << key;
    QCOMPARE(left, QStringList());
}

namespace {
// Runs a task to the end, discards any exception it throws and then sets the flag, so a test can
// start a request, do other work, and later wait for it to finish whatever its outcome.
QCoro::Task<> markDone(QCoro::Task<> task, bool* done) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    *done = true;
}

// Builds a full sign-in reply for one account, with the device id given both as deviceId and as
// device.id.
Json replyFor(const char* id, const char* name, const char* tag, const char* access, const char* refresh,
              const char* device) {
    return Json{{"user", ScriptedState::user(id, name, tag)},
                {"accessToken", access},
                {"refreshToken", refresh},
                {"deviceId", device},
                {"device", Json{{"id", device}}}};
}
}  // namespace

// Registers Reply with Qt's meta-type system so it can be used as a test data column.
Q_DECLARE_METATYPE(Reply)

// A request of the running session meets a 401: only a refusal of the stored refresh token signs out (and says why);
// a refresh without a reply or one the service fails is a passing failure that keeps the session.
void TestAppStateSession::refreshWhileSignedIn_data() {
    QTest::addColumn<Reply>("refreshReply");
    QTest::addColumn<bool>("signedOut");
    // Only a 401 refusal of the refresh token signs the user out.
    QTest::newRow("refused") << Reply::error(401, "invalid_refresh_token") << true;
    QTest::newRow("no reply") << Reply::dropped() << false;
    QTest::newRow("service error") << Reply::error(503, "unavailable") << false;
}

void TestAppStateSession::refreshWhileSignedIn() {
    QFETCH(Reply, refreshReply);
    QFETCH(bool, signedOut);
    ScriptedState f;
    f.signIn();
    // Ends the start-up phase by hand, so the 401 is handled as it is in a running session.
    f.state->bootstrapping = false;  // as in the client, where a sign-in follows the start
    // One 401 on the server list makes the client try a refresh with the stored token.
    f.service.replyOnce("GET", "/servers", Reply::error(401, "token_expired"));
    f.service.reply("POST", "/auth/refresh", refreshReply);
    bool failed = false;
    try {
        awaitTask(f.state->refreshServers());
    } catch (const AppError&) {
        failed = true;
    }
    // refreshServers() fails in every row; the rows differ only in whether the session survives
    // that failure.
    QVERIFY(failed);
    if (signedOut) {
        QTRY_VERIFY(!f.state->currentUser);
        QVERIFY(f.store->entries().empty());
    } else {
        QTest::qWait(50);  // a sign-out would have begun by now: it is started one turn after the refusal
        QVERIFY(f.state->currentUser);
        // A kept session still holds its original refresh token.
        QCOMPARE(f.store->entries()["refresh_token"], QString("r1"));
    }
    QCOMPARE(f.state->sessionEndedByService, signedOut);
    // A refused refresh is not a ban: no reason text is set.
    QVERIFY(!f.state->forcedLogoutReason);
}

namespace {
// Selects which request is left waiting (a refresh, a sign-in, a two-factor retry or a
// registration) and how its session ends before the reply arrives.
enum class Late {
    RefreshThenSignOut,
    RefreshThenOtherAccount,
    SignInThenSignOut,
    SignInThenOtherAccount,
    TwoFactorThenOtherAccount,
    RegistrationThenOtherAccount
};
}
Q_DECLARE_METATYPE(Late)

// Every write of tokens belongs to the session it started in: a reply that lands after that session ended (a
// sign-out, or a later sign-in) stores nothing, swaps no account and leaves no token of its own on disk.
void TestAppStateSession::lateReplyBelongsToItsOwnSession_data() {
    QTest::addColumn<Late>("late");
    QTest::newRow("refresh, then sign-out") << Late::RefreshThenSignOut;
    QTest::newRow("refresh, then sign-out and bob signs in") << Late::RefreshThenOtherAccount;
    QTest::newRow("sign-in, then a sign-out") << Late::SignInThenSignOut;
    QTest::newRow("sign-in, then bob signs in") << Late::SignInThenOtherAccount;
    QTest::newRow("two-factor step, then bob signs in") << Late::TwoFactorThenOtherAccount;
    QTest::newRow("registration, then bob signs in") << Late::RegistrationThenOtherAccount;
}

void TestAppStateSession::lateReplyBelongsToItsOwnSession() {
    QFETCH(Late, late);
    ScriptedState f;
    const Json alice = replyFor("u1", "alice", "0001", "alice-late", "r-alice-late", "d1");
    const Json bob = replyFor("u2", "bob", "0002", "b1", "r-bob", "d2");
    // Bob signs in for four of the six cases; the other two end with alice's sign-out only.
    const bool bobSignsIn = late != Late::RefreshThenSignOut && late != Late::SignInThenSignOut;
    bool lateDone = false;

    switch (late) {
        case Late::RefreshThenSignOut:
        case Late::RefreshThenOtherAccount:
            f.signIn();
            f.service.replyOnce("GET", "/servers", Reply::error(401, "token_expired"));
            // The refresh that the 401 triggers is held, so the logout runs while it is still
            // pending.
            f.service.reply(
                "POST", "/auth/refresh",
                Reply::json(200, Json{{"accessToken", "alice-late"}, {"refreshToken", "r-alice-late"}}).heldBack());
            f.service.reply("POST", "/auth/logout", Reply::json(200));
            // Started without waiting, so the logout can run while the refresh reply is held back.
            markDone(f.state->refreshServers(), &lateDone);
            QTRY_COMPARE(f.service.heldReplies(), 1);
            awaitTask(f.state->logout());
            break;
        case Late::SignInThenSignOut:
        case Late::SignInThenOtherAccount:
            // Alice's sign-in reply is held; it is released only after her session has been ended.
            f.service.replyOnce("POST", "/auth/login", Reply::json(200, alice).heldBack());
            markDone(f.state->login("alice", "0001", "pw", std::nullopt), &lateDone);
            QTRY_COMPARE(f.service.heldReplies(), 1);
            // Only this case signs out explicitly; in the other case bob's sign-in below replaces
            // the pending one.
            if (late == Late::SignInThenSignOut) awaitTask(f.state->logout());
            break;
        case Late::TwoFactorThenOtherAccount:
            // The first attempt is refused for a missing code, so the retry that carries the code
            // is the one held back.
            f.service.replyOnce("POST", "/auth/login", Reply::error(401, "totp_required"));
            try {
                awaitTask(f.state->login("alice", "0001", "pw", std::nullopt));
            } catch (const ApiError&) {
            }
            f.service.replyOnce("POST", "/auth/login", Reply::json(200, alice).heldBack());
            markDone(f.state->login("alice", "0001", "pw", QString("123456")), &lateDone);
            QTRY_COMPARE(f.service.heldReplies(), 1);
            break;
        case Late::RegistrationThenOtherAccount:
            f.service.replyOnce("POST", "/auth/register", Reply::json(201, alice).heldBack());
            markDone(f.state->registerUser("alice", "pw"), &lateDone);
            QTRY_COMPARE(f.service.heldReplies(), 1);
            break;
    }
    if (bobSignsIn) {
        // Profile loads after bob's sign-in get bob's record, so nothing in the session points
        // back to alice.
        f.service.reply("GET", "/users/me", Reply::json(200, ScriptedState::user("u2", "bob", "0002")));
        f.service.replyOnce("POST", "/auth/login", Reply::json(200, bob));
        awaitTask(f.state->login("bob", "0002", "pw", std::nullopt));
        QVERIFY(f.state->currentUser);
    }
    // Gateway attempts so far, so the end of the test can show that the late reply started no new
    // connection.
    const std::size_t gatewaysBefore = std::size_t(f.service.gatewayAttempts());

    f.service.releaseHeld();
    // The late task finishes, whether it succeeds or fails.
    QTRY_VERIFY(lateDone);
    QTest::qWait(50);  // anything the late reply would start has started by now

    auto& e = f.store->entries();
    if (bobSignsIn) {
        QCOMPARE(f.state->currentUser->handle(), QString("bob#0002"));
        QCOMPARE(f.state->deviceId, std::optional<QString>("d2"));
        // Bob's tokens and device id are still the stored ones, so the late alice reply overwrote
        // none of them.
        QCOMPARE(e["access_token"], QString("b1"));
        QCOMPARE(e["refresh_token"], QString("r-bob"));
        QCOMPARE(e["device_id"], QString("d2"));
        // Bob's requests carry bob's bearer.
        awaitTask(f.state->refreshServers());
        // The next request carries bob's token, b1, not alice-late, so the late reply did not
        // install its own token in memory either.
        QCOMPARE(f.service.requestsTo("GET", "/servers").back().header("authorization"), QByteArray("Bearer b1"));
    } else {
        QVERIFY(!f.state->currentUser);
        // The late refresh or sign-in has not written its tokens back after the sign-out cleared
        // the store.
        QVERIFY2(!e.contains("refresh_token"), "no token of the ended session is left on disk");
        QVERIFY(!e.contains("access_token"));
        QVERIFY(!e.contains("current_user"));
    }
    // Neither outcome opens a new gateway connection for the stale session.
    QCOMPARE(std::size_t(f.service.gatewayAttempts()), gatewaysBefore);
}

QTEST_MAIN(TestAppStateSession)
#include "test_app_state_session.moc"
