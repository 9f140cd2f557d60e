// Gateway events and the bookkeeping of the application state: a table of frames with the state they leave,
// typing marks and drafts in virtual time, ringing calls, unread counts, user lookup and recipients.

#include "scripted_state.h"

#include <QSignalSpy>
#include "support/qt_test.h"

using scripted::Reply;
using namespace std::chrono_literals;

namespace {
Json member(const char* id, const char* name, const char* tag, Json extra = Json::object()) {
    Json m{{"userId", id}, {"username", name}, {"tag", tag}};
    for (auto& [k, v] : extra.items()) m[k] = v;
    return m;
}

// The parts of the state a frame can change, as JSON, so a table row names what it expects by key.
Json snapshot(const AppState& s) {
    Json out = Json::object();
    Json typing = Json::object();
    for (const auto& [channel, users] : s.typingByChannel) {
        Json list = Json::array();
        for (const QString& u : users) list.push_back(json::toStd(u));
        typing[json::toStd(channel)] = list;
    }
    out["typing"] = typing;
    Json presence = Json::object();
    for (const auto& [user, status] : s.presence)
        presence[json::toStd(user)] = json::toStd(presenceStatusWireString(status));
    out["presence"] = presence;
    Json voice = Json::object();
    for (const auto& [channel, people] : s.voiceStatesByChannel) {
        Json list = Json::array();
        for (const VoiceParticipant& p : people) {
            list.push_back(json::toStd(p.userId + "/" + p.username + "#" + p.tag + (p.muted ? "/m" : "") +
                                       (p.deafened ? "/d" : "")));
        }
        voice[json::toStd(channel)] = list;
    }
    out["voice"] = voice;
    Json ringing = Json::array();
    for (const QString& c : s.ringingCalls) ringing.push_back(json::toStd(c));
    out["ringing"] = ringing;
    Json servers = Json::array();
    for (const ServerModel& server : s.servers) servers.push_back(json::toStd(server.name));
    out["servers"] = servers;
    Json friends = Json::array();
    for (const FriendEntry& f : s.friends) friends.push_back(json::toStd(f.user.username));
    out["friends"] = friends;
    Json members = Json::object();
    for (const auto& [server, list] : s.membersByServer) {
        Json names = Json::array();
        for (const ServerMember& m : list) names.push_back(json::toStd(m.username));
        members[json::toStd(server)] = names;
    }
    out["members"] = members;
    Json roles = Json::object();
    for (const auto& [server, list] : s.rolesByServer) {
        Json names = Json::array();
        for (const ServerRole& r : list) names.push_back(json::toStd(r.name));
        roles[json::toStd(server)] = names;
    }
    out["roles"] = roles;
    out["me"] = s.currentUser ? Json(json::toStd(s.currentUser->shownName())) : Json(nullptr);
    out["versionTooOld"] = s.versionTooOld ? *s.versionTooOld : Json(nullptr);
    Json messages = Json::object();
    for (const auto& [channel, list] : s.messagesByChannel) {
        Json items = Json::array();
        for (const ChatMessage& m : *list) {
            std::string reactions;
            for (const auto& [emoji, users] : *m.reactions) {
                reactions += " " + json::toStd(emoji) + ":" + std::to_string(users.size());
            }
            items.push_back(json::toStd(m.id) + reactions);
        }
        messages[json::toStd(channel)] = items;
    }
    out["messages"] = messages;
    return out;
}

// True when every key of `expected` has that value in `actual`.
bool matches(const Json& actual, const Json& expected) {
    for (const auto& [key, value] : expected.items()) {
        if (!actual.contains(key) || actual[key] != value) return false;
    }
    return true;
}

ChatMessage message(const char* id, const char* channel, const char* author) {
    return ChatMessage({.id = id,
                        .channelId = channel,
                        .authorId = author,
                        .senderDeviceId = "dx",
                        .replyToId = std::nullopt,
                        .createdAt = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC),
                        .plaintext = "hi"});
}
}  // namespace

class TestAppStateEvents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void frames_data();
    void frames();
    void typingMarkLastsSixSecondsAfterTheLastEvent();
    void draftsAreSavedHalfASecondAfterTheLastChange();
    void ringingCallsInOrder();
    void unreadBookkeeping();
    void openingADmTwiceKeepsOneEntry();
    void userInfoFor();
    void recipients_data();
    void recipients();
    void notificationsSayWhatChanged_data();
    void notificationsSayWhatChanged();
    void reactionsChangeOnlyTheListsMessage_data();
    void reactionsChangeOnlyTheListsMessage();
};

void TestAppStateEvents::frames_data() {
    QTest::addColumn<QString>("frames");    // one JSON frame per line
    QTest::addColumn<QString>("expected");  // JSON object: snapshot keys and the values they must have

    auto row = [](const char* name, const char* frames, const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(frames) << QString::fromUtf8(expected);
    };
    row("typing of another user", R"({"t":"TYPING","d":{"channelId":"c1","userId":"u2"}})",
        R"({"typing":{"c1":["u2"]}})");
    row("own typing changes nothing", R"({"t":"TYPING","d":{"channelId":"c1","userId":"u1"}})", R"({"typing":{}})");
    row("typing without user is dropped, the next event is handled",
        "{\"t\":\"TYPING\",\"d\":{\"channelId\":\"c1\"}}\n{\"t\":\"TYPING\",\"d\":{\"channelId\":\"c2\",\"userId\":"
        "\"u2\"}}",
        R"({"typing":{"c2":["u2"]}})");
    row("presence dnd", R"({"t":"PRESENCE_UPDATE","d":{"userId":"u2","status":"dnd"}})",
        R"({"presence":{"u3":"online","u2":"dnd"}})");
    row("presence away reads as offline", R"({"t":"PRESENCE_UPDATE","d":{"userId":"u3","status":"away"}})",
        R"({"presence":{"u3":"offline"}})");
    row("presence without status", R"({"t":"PRESENCE_UPDATE","d":{"userId":"u3"}})",
        R"({"presence":{"u3":"offline"}})");
    row("voice join of a loaded member",
        R"({"t":"VOICE_STATE_UPDATE","d":{"channelId":"v1","userId":"u3","muted":true}})",
        R"({"voice":{"v1":["u3/carol#0003/m"]},"ringing":[]})");
    row("voice join replaces the entry",
        "{\"t\":\"VOICE_STATE_UPDATE\",\"d\":{\"channelId\":\"v1\",\"userId\":\"u3\"}}\n"
        "{\"t\":\"VOICE_STATE_UPDATE\",\"d\":{\"channelId\":\"v1\",\"userId\":\"u3\",\"deafened\":true}}",
        R"({"voice":{"v1":["u3/carol#0003/d"]}})");
    row("unknown user named by the first 8 characters",
        R"({"t":"VOICE_STATE_UPDATE","d":{"channelId":"v1","userId":"abcdefghijk"}})",
        R"({"voice":{"v1":["abcdefghijk/abcdefgh#"]}})");
    row("unknown short id used whole", R"({"t":"VOICE_STATE_UPDATE","d":{"channelId":"v1","userId":"abcde"}})",
        R"({"voice":{"v1":["abcde/abcde#"]}})");
    row("another user in an opened DM rings", R"({"t":"VOICE_STATE_UPDATE","d":{"channelId":"dm1","userId":"u2"}})",
        R"({"ringing":["dm1"]})");
    row("own join ends the ringing",
        "{\"t\":\"VOICE_STATE_UPDATE\",\"d\":{\"channelId\":\"dm1\",\"userId\":\"u2\"}}\n"
        "{\"t\":\"VOICE_STATE_UPDATE\",\"d\":{\"channelId\":\"dm1\",\"userId\":\"u1\"}}",
        R"({"ringing":[],"voice":{"dm1":["u2/u2#","u1/u1#"]}})");
    row("last one leaving ends the ringing, the list stays",
        "{\"t\":\"VOICE_STATE_UPDATE\",\"d\":{\"channelId\":\"dm1\",\"userId\":\"u2\"}}\n"
        "{\"t\":\"VOICE_STATE_LEFT\",\"d\":{\"channelId\":\"dm1\",\"userId\":\"u2\"}}",
        R"({"ringing":[],"voice":{"dm1":[]}})");
    row("friend request reloads friends", R"({"t":"FRIEND_REQUEST"})", R"({"friends":["bob"]})");
    row("friend accepted reloads friends", R"({"t":"FRIEND_ACCEPTED","d":{}})", R"({"friends":["bob"]})");
    row("friend removed reloads friends", R"({"t":"FRIEND_REMOVED","d":{}})", R"({"friends":["bob"]})");
    row("badge reloads the own profile", R"({"t":"BADGE_GRANTED"})", R"({"me":"Alice A."})");
    row("channel created reloads servers", R"({"t":"CHANNEL_CREATE","d":{"id":"x"}})", R"({"servers":["Fresh"]})");
    row("channel updated reloads servers", R"({"t":"CHANNEL_UPDATE","d":{"id":"x"}})", R"({"servers":["Fresh"]})");
    row("member kicked reloads servers", R"({"t":"MEMBER_KICKED","d":{"serverId":"s1"}})", R"({"servers":["Fresh"]})");
    row("server updated reloads servers", R"({"t":"SERVER_UPDATE","d":{"id":"s1"}})", R"({"servers":["Fresh"]})");
    row("server deleted reloads servers", R"({"t":"SERVER_DELETE","d":{"id":"s1"}})", R"({"servers":["Fresh"]})");
    row("kicked reloads servers", R"({"t":"KICKED_FROM_SERVER","d":{"serverId":"s1"}})", R"({"servers":["Fresh"]})");
    row("member joined reloads servers and its members", R"({"t":"MEMBER_JOIN","d":{"serverId":"s2"}})",
        R"({"servers":["Fresh"],"members":{"s1":["carol"],"s2":["dave"]}})");
    row("member update reloads members", R"({"t":"MEMBER_UPDATE","d":{"serverId":"s1"}})",
        R"({"members":{"s1":["carol2"]}})");
    row("role created reloads roles", R"({"t":"ROLE_CREATE","d":{"serverId":"s1"}})", R"({"roles":{"s1":["mods"]}})");
    row("role updated reloads roles", R"({"t":"ROLE_UPDATE","d":{"serverId":"s1"}})", R"({"roles":{"s1":["mods"]}})");
    row("role deleted reloads roles", R"({"t":"ROLE_DELETE","d":{"serverId":"s1"}})", R"({"roles":{"s1":["mods"]}})");
    row("own profile update reloads all three", R"({"t":"PROFILE_UPDATE","d":{"userId":"u1"}})",
        R"({"me":"Alice A.","friends":["bob"],"members":{"s1":["carol2"]}})");
    row("someone else's profile update", R"({"t":"PROFILE_UPDATE","d":{"userId":"u9"}})",
        R"({"me":"alice","friends":["bob"],"members":{"s1":["carol2"]}})");
    row("version too old", R"({"t":"VERSION_TOO_OLD","d":{"latestVersion":"2.0.0","downloadUrl":"http://x"}})",
        R"({"versionTooOld":{"latestVersion":"2.0.0","downloadUrl":"http://x"}})");
    row("message deleted", R"({"t":"MESSAGE_DELETE","d":{"channelId":"c1","id":"m1"}})",
        R"({"messages":{"c1":["m2"]}})");
    row("message id compared as a value", R"({"t":"MESSAGE_DELETE","d":{"channelId":"c1","id":1}})",
        R"({"messages":{"c1":["m1","m2"]}})");
    row("reaction added twice counts once",
        "{\"t\":\"REACTION_ADD\",\"d\":{\"channelId\":\"c1\",\"messageId\":\"m1\",\"emoji\":\"👍\",\"userId\":\"u2\"}}\n"
        "{\"t\":\"REACTION_ADD\",\"d\":{\"channelId\":\"c1\",\"messageId\":\"m1\",\"emoji\":\"👍\",\"userId\":\"u2\"}}",
        R"({"messages":{"c1":["m1 👍:1","m2"]}})");
    row("removing the last user removes the emoji",
        "{\"t\":\"REACTION_ADD\",\"d\":{\"channelId\":\"c1\",\"messageId\":\"m1\",\"emoji\":\"👍\",\"userId\":\"u2\"}}\n"
        "{\"t\":\"REACTION_ADD\",\"d\":{\"channelId\":\"c1\",\"messageId\":\"m1\",\"emoji\":\"🎉\",\"userId\":\"u2\"}}\n"
        "{\"t\":\"REACTION_REMOVE\",\"d\":{\"channelId\":\"c1\",\"messageId\":\"m1\",\"emoji\":\"👍\",\"userId\":\"u2\"}"
        "}",
        R"({"messages":{"c1":["m1 🎉:1","m2"]}})");
}

void TestAppStateEvents::frames() {
    QFETCH(QString, frames);
    QFETCH(QString, expected);
    ScriptedState f;
    f.signIn();
    // What the reloads find on the service.
    f.service.reply("GET", "/servers", Reply::json(200, Json::array({Json{{"id", "s1"}, {"name", "Fresh"}}})));
    f.service.reply(
        "GET", "/users/me",
        Reply::json(200, Json{{"id", "u1"}, {"username", "alice"}, {"tag", "0001"}, {"displayName", "Alice A."}}));
    f.service.reply("GET", "/friends",
                    Reply::json(200, Json::array({Json{{"friendshipId", "f1"},
                                                       {"status", "pending"},
                                                       {"direction", "incoming"},
                                                       {"user", ScriptedState::user("u2", "bob", "0002")}}})));
    f.service.reply("GET", "/servers/s1/members", Reply::json(200, Json::array({member("u3", "carol2", "0003")})));
    f.service.reply("GET", "/servers/s2/members", Reply::json(200, Json::array({member("u4", "dave", "0004")})));
    f.service.reply("GET", "/servers/s1/roles",
                    Reply::json(200, Json::array({Json{{"id", "r1"}, {"name", "mods"}, {"serverId", "s1"}}})));

    // What this session already holds.
    AppState& s = *f.state;
    s.membersByServer["s1"] = {ServerMember::fromJson(member("u3", "carol", "0003", Json{{"status", "online"}}))};
    s.presence["u3"] = PresenceStatus::online;
    s.dmChannels.push_back(ChannelModel::fromJson(Json{{"id", "dm1"}, {"type", "DM"}}));
    s.messagesByChannel["c1"] = {message("m1", "c1", "u2"), message("m2", "c1", "u2")};

    for (const QString& line : frames.split('\n')) f.service.pushText(line);
    const Json want = json::parse(expected.toUtf8());
    // Frames are handled in order: once this last one shows, every frame before it has been handled, so a row that
    // expects the state unchanged (or as its first frame left it) cannot pass before its own frames are seen. A
    // closed gateway handles nothing more.
    if (!want.contains("versionTooOld")) {
        f.service.pushText(R"({"t":"PRESENCE_UPDATE","d":{"userId":"end-of-frames","status":"online"}})");
        QTRY_VERIFY(s.presence.contains("end-of-frames"));
        s.presence.erase("end-of-frames");
    }
    QTRY_VERIFY2(matches(snapshot(s), want), json::dump(snapshot(s)).c_str());
    if (want.contains("versionTooOld")) {
        // Closed for good: no reconnect however long the client waits.
        QTRY_COMPARE(f.service.openConnections(), 0);
        f.clock.advance(60s);
        QTest::qWait(50);
        QCOMPARE(f.service.gatewayAttempts(), 1);
    }
}

void TestAppStateEvents::typingMarkLastsSixSecondsAfterTheLastEvent() {
    ScriptedState f;
    f.signIn();
    AppState& s = *f.state;
    QSignalSpy changed(&s, &ChangeNotifier::changed);
    const Json typing{{"channelId", "c1"}, {"userId", "u2"}};
    s._onTyping(typing);
    f.clock.advance(4s);
    s._onTyping(typing);
    f.clock.advance(5999ms);
    QVERIFY(s.typingByChannel["c1"].contains("u2"));
    const int before = changed.count();
    f.clock.advance(1ms);
    QVERIFY(!s.typingByChannel["c1"].contains("u2"));
    QCOMPARE(changed.count(), before + 1);
    QVERIFY2(s.typingTimers.contains("c1:u2"), "a fired timer stays in the map");
}

void TestAppStateEvents::draftsAreSavedHalfASecondAfterTheLastChange() {
    ScriptedState f;
    AppState& s = *f.state;
    QSignalSpy changed(&s, &ChangeNotifier::changed);
    Preferences::setString("drafts", R"({"old":"x"})");
    s.setDraft("c1", "h");
    f.clock.advance(200ms);
    s.setDraft("c1", "hel");
    f.clock.advance(200ms);
    s.setDraft("c2", "other");
    f.clock.advance(499ms);
    QCOMPARE(Preferences::getString("drafts"), std::optional<QString>(R"({"old":"x"})"));
    f.clock.advance(1ms);
    QCOMPARE(Preferences::getString("drafts"), std::optional<QString>(R"({"c1":"hel","c2":"other"})"));
    s.setDraft("c1", "");
    f.clock.advance(500ms);
    QCOMPARE(Preferences::getString("drafts"), std::optional<QString>(R"({"c2":"other"})"));
    QCOMPARE(s.draftFor("c1"), QString());
    QCOMPARE(changed.count(), 0);

    // Loading merges stored drafts over the ones in memory; a damaged value adds nothing.
    Preferences::setString("drafts", R"({"c2":"stored","c3":"new"})");
    awaitTask(s._loadDrafts());
    QCOMPARE(s.draftFor("c2"), QString("stored"));
    QCOMPARE(s.draftFor("c3"), QString("new"));
    Preferences::setString("drafts", R"({"c4":"x","c5":7})");
    awaitTask(s._loadDrafts());
    QCOMPARE(s.draftFor("c4"), QString());
}

void TestAppStateEvents::ringingCallsInOrder() {
    ScriptedState f;
    f.signIn();
    AppState& s = *f.state;
    for (const char* id : {"dm1", "dm2"})
        s.dmChannels.push_back(ChannelModel::fromJson(Json{{"id", id}, {"type", "DM"}}));
    auto join = [&](const char* channel, const char* user) {
        s._onVoiceStateUpdate(Json{{"channelId", channel}, {"userId", user}});
    };
    join("dm2", "u3");
    join("dm1", "u2");
    join("v1", "u4");  // a server voice channel never rings
    QCOMPARE(std::vector<QString>(s.ringingCalls.begin(), s.ringingCalls.end()), (std::vector<QString>{"dm2", "dm1"}));
    // A second update of the same caller does not ring again once dismissed.
    QSignalSpy changed(&s, &ChangeNotifier::changed);
    s.dismissRingingCall("dm2");
    QCOMPARE(changed.count(), 1);
    s.dismissRingingCall("dm2");
    QCOMPARE(changed.count(), 1);
    s._onVoiceStateUpdate(Json{{"channelId", "dm2"}, {"userId", "u3"}, {"muted", true}});
    QCOMPARE(std::vector<QString>(s.ringingCalls.begin(), s.ringingCalls.end()), (std::vector<QString>{"dm1"}));
    // Already in the call: a newcomer does not ring.
    join("dm3", "u1");
    s.dmChannels.push_back(ChannelModel::fromJson(Json{{"id", "dm3"}, {"type", "DM"}}));
    join("dm3", "u5");
    QVERIFY(!s.ringingCalls.contains("dm3"));
}

void TestAppStateEvents::unreadBookkeeping() {
    ScriptedState f;
    AppState& s = *f.state;
    s.servers.push_back(ServerModel::fromJson(
        Json{{"id", "s1"},
             {"name", "S"},
             {"channels", Json::array({Json{{"id", "c1"}, {"type", "TEXT"}}, Json{{"id", "c2"}, {"type", "TEXT"}}})}}));
    s.dmChannels.push_back(ChannelModel::fromJson(Json{{"id", "dm1"}, {"type", "DM"}}));
    s.unreadByChannel["c1"] = 2;
    s.unreadByChannel["c2"] = 3;
    s.unreadByChannel["dm1"] = 4;
    s.unreadByChannel["elsewhere"] = 5;
    QCOMPARE(s.unreadCountForServer("s1"), 5);
    QCOMPARE(s.unreadCountForServer("nope"), 0);
    QCOMPARE(s.totalUnreadDmCount(), 4);

    QVERIFY2(!s.isChannelUnread("c1"), "no message, never read: not unread");
    s.lastMessageAt["c1"] = QDateTime::fromMSecsSinceEpoch(f.clock.nowMicros() / 1000 - 1, Qt::UTC);
    QVERIFY(s.isChannelUnread("c1"));
    s.markChannelRead("c1");
    QVERIFY(!s.isChannelUnread("c1"));
    QCOMPARE(s.unreadCountForServer("s1"), 3);
    // Equal times count as read; a later message as unread, whatever the time zone says.
    s.lastMessageAt["c1"] = s.lastReadAt["c1"].toOffsetFromUtc(3600);
    QVERIFY(!s.isChannelUnread("c1"));
    s.lastMessageAt["c1"] = s.lastReadAt["c1"].addMSecs(1).toOffsetFromUtc(-7200);
    QVERIFY(s.isChannelUnread("c1"));
}

void TestAppStateEvents::openingADmTwiceKeepsOneEntry() {
    ScriptedState f;
    AppState& s = *f.state;
    f.service.reply("POST", "/dms", Reply::json(200, Json{{"id", "dm7"}, {"type", "DM"}}));
    QSignalSpy changed(&s, &ChangeNotifier::changed);
    const ChannelModel first = awaitTask(s.openOrCreateDm("u2"));
    const ChannelModel second = awaitTask(s.openOrCreateDm("u2"));
    QCOMPARE(first.id, QString("dm7"));
    QCOMPARE(second.id, QString("dm7"));
    QCOMPARE(s.dmChannels.size(), std::size_t(1));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(s.dmPeerByChannel["dm7"], QString("u2"));
    QCOMPARE(f.service.requestsTo("POST", "/dms")[0].json(), (Json{{"userId", "u2"}}));
}

void TestAppStateEvents::userInfoFor() {
    ScriptedState f;
    AppState& s = *f.state;
    s.currentUser = AppUser::fromJson(ScriptedState::user("u1", "alice", "0001"));
    s.friends.push_back(FriendEntry::fromJson(Json{{"friendshipId", "f1"},
                                                   {"status", "pending"},
                                                   {"direction", "outgoing"},
                                                   {"user", ScriptedState::user("u2", "bob", "0002")}}));
    s.membersByServer["s1"] = {
        ServerMember::fromJson(member("u2", "bob-as-member", "0002")),
        ServerMember::fromJson(
            member("u3", "carol", "0003",
                   Json{{"nickname", "Caz"}, {"displayName", "Carol C."}, {"status", "idle"}, {"avatarEmoji", "🐱"}}))};
    s.membersByServer["s2"] = {ServerMember::fromJson(member("u4", "dave", "0004", Json{{"displayName", "Dave D."}}))};

    QCOMPARE(s.userInfoFor("u1")->username, QString("alice"));
    QCOMPARE(s.userInfoFor("u2")->username, QString("bob"));  // a pending friend wins over a member
    const auto carol = s.userInfoFor("u3");
    QVERIFY(carol);
    QCOMPARE(carol->shownName(), QString("Caz"));
    QCOMPARE(carol->status, PresenceStatus::idle);
    QCOMPARE(carol->avatarEmoji, std::optional<QString>("🐱"));
    QCOMPARE(carol->role, QString("USER"));
    QCOMPARE(s.userInfoFor("u4")->shownName(), QString("Dave D."));
    QVERIFY(!s.userInfoFor("u9"));
}

void TestAppStateEvents::recipients_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("server channel: loaded members but me")
        << R"({"id":"c1","serverId":"s1","type":"TEXT"})" << QStringList{"u2", "u3"};
    QTest::newRow("server channel, members not loaded")
        << R"({"id":"c9","serverId":"s9","type":"TEXT"})" << QStringList{};
    QTest::newRow("DM with recorded peer") << R"({"id":"dm1","type":"DM"})" << QStringList{"u7"};
    QTest::newRow("DM: first other author") << R"({"id":"dm2","type":"DM"})" << QStringList{"u5"};
    QTest::newRow("DM with own messages only") << R"({"id":"dm3","type":"DM"})" << QStringList{};
}

void TestAppStateEvents::recipients() {
    QFETCH(QString, channel);
    QFETCH(QStringList, expected);
    ScriptedState f;
    AppState& s = *f.state;
    s.currentUser = AppUser::fromJson(ScriptedState::user("u1", "alice", "0001"));
    s.membersByServer["s1"] = {ServerMember::fromJson(member("u2", "bob", "0002")),
                               ServerMember::fromJson(member("u1", "alice", "0001")),
                               ServerMember::fromJson(member("u3", "carol", "0003"))};
    s.dmPeerByChannel["dm1"] = "u7";
    s.messagesByChannel["dm1"] = {message("m0", "dm1", "u5")};
    s.messagesByChannel["dm2"] = {message("m1", "dm2", "u1"), message("m2", "dm2", "u5"), message("m3", "dm2", "u6")};
    s.messagesByChannel["dm3"] = {message("m4", "dm3", "u1")};
    QCOMPARE(s.recipientIdsFor(ChannelModel::fromJson(json::parse(channel.toUtf8()))), expected);
}

void TestAppStateEvents::notificationsSayWhatChanged_data() {
    QTest::addColumn<QStringList>("events");  // handled in one turn of the loop, as one read delivers them
    QTest::addColumn<QStringList>("touched");
    QTest::addColumn<QStringList>("untouched");
    QTest::newRow("typing in one channel")
        << QStringList{"typing c1 u2", "typing c1 u3", "typing c1 u2"} << QStringList{"Typing c1"}
        << QStringList{"Typing c2", "Messages c1", "Presence u2", "Members s1"};
    QTest::newRow("presence of two users")
        << QStringList{"presence u2", "presence u3", "presence u2"} << QStringList{"Presence u2", "Presence u3"}
        << QStringList{"Presence u9", "Typing c1", "Messages c1", "Members s1"};
    QTest::newRow("reactions in one channel")
        << QStringList{"reaction c1 m1 u2", "reaction c1 m2 u3"} << QStringList{"Messages c1"}
        << QStringList{"Messages c2", "Typing c1", "Presence u2"};
    QTest::newRow("a mix") << QStringList{"typing c2 u2", "presence u3", "reaction c1 m1 u2"}
                           << QStringList{"Typing c2", "Presence u3", "Messages c1"}
                           << QStringList{"Typing c1", "Messages c2", "Presence u2", "Servers -"};
}

void TestAppStateEvents::notificationsSayWhatChanged() {
    QFETCH(QStringList, events);
    QFETCH(QStringList, touched);
    QFETCH(QStringList, untouched);
    ScriptedState f;
    AppState& s = *f.state;
    s.currentUser = AppUser::fromJson(ScriptedState::user("u1", "alice", "0001"));
    s.messagesByChannel["c1"] = {message("m1", "c1", "u2"), message("m2", "c1", "u2")};
    QSignalSpy changed(&s, &ChangeNotifier::changed);
    std::vector<ChangeSet> updates;
    QObject::connect(&s, &ChangeNotifier::updated, &s, [&](const ChangeSet& c) { updates.push_back(c); });

    for (const QString& event : events) {
        const QStringList w = event.split(' ');
        if (w[0] == "typing") s._onTyping(Json{{"channelId", json::toStd(w[1])}, {"userId", json::toStd(w[2])}});
        if (w[0] == "presence") s._onPresenceUpdate(Json{{"userId", json::toStd(w[1])}, {"status", "idle"}});
        if (w[0] == "reaction") {
            s._onReaction(Json{{"channelId", json::toStd(w[1])},
                               {"messageId", json::toStd(w[2])},
                               {"emoji", "👍"},
                               {"userId", json::toStd(w[3])}},
                          true);
        }
    }
    // Every notification fires changed() as it happens; the screens hear of all of them once, at the next turn.
    QCOMPARE(changed.count(), events.size());
    QVERIFY(updates.empty());
    QTRY_COMPARE(updates.size(), std::size_t(1));
    QTest::qWait(10);
    QCOMPARE(updates.size(), std::size_t(1));

    const std::map<QString, Change> kinds{{"Typing", Change::Typing},
                                          {"Presence", Change::Presence},
                                          {"Messages", Change::Messages},
                                          {"Members", Change::Members},
                                          {"Servers", Change::Servers}};
    for (const QString& t : touched)
        QVERIFY2(updates[0].touches(kinds.at(t.section(' ', 0, 0)), t.section(' ', 1)), qPrintable(t));
    for (const QString& t : untouched)
        QVERIFY2(!updates[0].touches(kinds.at(t.section(' ', 0, 0)), t.section(' ', 1)), qPrintable(t));
}

void TestAppStateEvents::reactionsChangeOnlyTheListsMessage_data() {
    QTest::addColumn<bool>("copyHeld");  // a copy of the message taken before the reactions (a reply banner's)
    QTest::newRow("no copy held") << false;
    QTest::newRow("a copy held") << true;
}

void TestAppStateEvents::reactionsChangeOnlyTheListsMessage() {
    QFETCH(bool, copyHeld);
    ScriptedState f;
    AppState& s = *f.state;
    s.messagesByChannel["c1"] = {message("m1", "c1", "u2"), message("m2", "c1", "u2")};
    ChannelTimeline& list = s.messagesByChannel["c1"];
    auto react = [&](const QString& emoji, const QString& user, bool add) {
        s._onReaction(
            Json{
                {"channelId", "c1"}, {"messageId", "m1"}, {"emoji", json::toStd(emoji)}, {"userId", json::toStd(user)}},
            add);
    };
    react("👍", "u2", true);
    std::optional<ChatMessage> copy;
    if (copyHeld) copy = list[0];
    const Reactions* before = list[0].reactions.get();
    // Many distinct reactions, one by one, then one taken back.
    for (int i = 0; i < 500; ++i) react(QString::number(i), "u3", true);
    react("👍", "u2", false);

    QCOMPARE(list[0].reactions->size(), std::size_t(500));
    QVERIFY(!list[0].reactions->contains("👍"));
    QCOMPARE(list[0].reactions->begin()->first, QString("0"));
    // The other message keeps sharing the empty map.
    QVERIFY(list[1].reactions->empty());
    QCOMPARE(list[1].reactions.get(), ChatMessage::noReactions().get());
    if (copyHeld) {
        // What the copy shows stays as it was taken.
        QCOMPARE(copy->reactions->size(), std::size_t(1));
        QCOMPARE(copy->reactions->at("👍").size(), std::size_t(1));
        QVERIFY(list[0].reactions.get() != before);
    } else {
        // No other copy holds the map: each reaction changed it where it is, not a copy of all the others.
        QCOMPARE(list[0].reactions.get(), before);
    }
}

QTEST_MAIN(TestAppStateEvents)
#include "test_app_state_events.moc"
