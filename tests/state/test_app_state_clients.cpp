// Real clients through the stateful reference service: two users, one of them on two devices, each client an
// AppState in a process of its own (the secure store is one per process). The test process runs the service and
// drives the clients over their standard input and output, one JSON command per line.

#include "reference/reference_service.h"
#include "support/peer_driver.h"

#include <QApplication>

namespace {
using peer_driver::str;

// ---------------------------------------------------------------- the client side (a child process)

class Driver final : public peer_driver::PeerDriver {
public:
    using PeerDriver::PeerDriver;

private:
    QStringList recipientsOf(const QString& channelId) const {
        auto c = channel(channelId);
        if (!c) throw AppError("unknown channel " + channelId);
        return state.recipientIdsFor(*c);
    }

    Json dump() const {
        Json out = Json::object();
        out["user"] = state.currentUser ? Json{{"id", json::toStd(state.currentUser->id)},
                                               {"username", json::toStd(state.currentUser->username)},
                                               {"tag", json::toStd(state.currentUser->tag)}}
                                        : Json(nullptr);
        out["deviceId"] = json::strOrNull(state.deviceId);
        Json servers = Json::array();
        for (const ServerModel& s : state.servers) {
            Json channels = Json::array();
            for (const ChannelModel& c : s.channels) {
                channels.push_back(Json{
                    {"id", json::toStd(c.id)}, {"name", json::toStd(c.name)}, {"text", c.type == ChannelType::text}});
            }
            servers.push_back(Json{{"id", json::toStd(s.id)}, {"name", json::toStd(s.name)}, {"channels", channels}});
        }
        out["servers"] = servers;
        Json members = Json::object();
        for (const auto& [server, list] : state.membersByServer) {
            Json ids = Json::array();
            for (const ServerMember& m : list) ids.push_back(json::toStd(m.userId));
            members[json::toStd(server)] = ids;
        }
        out["members"] = members;
        Json presence = Json::object();
        for (const auto& [user, status] : state.presence) {
            presence[json::toStd(user)] = json::toStd(presenceStatusWireString(status));
        }
        out["presence"] = presence;
        Json messages = Json::object();
        for (const auto& [channelId, list] : state.messagesByChannel) {
            Json items = Json::array();
            for (const ChatMessage& m : *list) {
                items.push_back(Json{{"id", json::toStd(m.id)},
                                     {"author", json::toStd(m.authorId)},
                                     {"text", json::toStd(m.plaintext)},
                                     {"edited", bool(m.editedAt)},
                                     {"pending", m.pending},
                                     {"failed", state.isMessageFailed(m.id)}});
            }
            messages[json::toStd(channelId)] = items;
        }
        out["messages"] = messages;
        Json unread = Json::object();
        for (const auto& [channelId, count] : state.unreadByChannel) unread[json::toStd(channelId)] = count;
        out["unread"] = unread;
        return out;
    }

    QCoro::Task<Json> perform(Json c) override {
        const std::string op = c.at("op").get<std::string>();
        if (op == "register") {
            co_await state.registerUser(str(c, "username"), str(c, "password"));
        } else if (op == "login") {
            co_await state.login(str(c, "username"), str(c, "tag"), str(c, "password"), std::nullopt);
        } else if (op == "createServer") {
            ApiResponse r = co_await state.api.createServer(str(c, "name"));
            co_await state.refreshServers();
            co_return r.body;
        } else if (op == "createInvite") {
            co_await state.api.createInvite(str(c, "serverId"), {});
            ApiResponse r = co_await state.api.listInvites(str(c, "serverId"));
            co_return r.body;
        } else if (op == "joinInvite") {
            ApiResponse r = co_await state.api.joinInvite(str(c, "code"));
            co_await state.refreshServers();
            co_return r.body;
        } else if (op == "refreshServers") {
            co_await state.refreshServers();
        } else if (op == "refreshMembers") {
            co_await state.refreshMembers(str(c, "serverId"));
        } else if (op == "setStatus") {
            state.setMyStatus(str(c, "status"));
        } else if (op == "openDm") {
            ChannelModel channel = co_await state.openOrCreateDm(str(c, "userId"));
            co_return json::toStd(channel.id);
        } else if (op == "send") {
            const QStringList recipients = recipientsOf(str(c, "channelId"));
            co_await state.sendDirectMessage(str(c, "channelId"), str(c, "text"), recipients, std::nullopt);
            Json out = Json::array();
            for (const QString& r : recipients) out.push_back(json::toStd(r));
            co_return out;
        } else if (op == "edit") {
            co_await state.editMessage(str(c, "channelId"), str(c, "messageId"), str(c, "text"),
                                       recipientsOf(str(c, "channelId")));
        } else if (op == "history") {
            co_await state.loadHistory(str(c, "channelId"));
        } else if (op != "state") {
            throw AppError("unknown op " + QString::fromStdString(op));
        }
        co_return dump();
    }
};

// ---------------------------------------------------------------- the test side

class Client : public peer_driver::PeerProcess {
public:
    Client(const ReferenceService& service, const char* name)
        : PeerProcess(QStringLiteral("--client"), service.restBase(), service.gatewayUrl(), QString::fromUtf8(name)) {}

    // Polls the client's state until `ready` holds (or 10 s have passed); gives the last state seen.
    Json waitFor(const std::function<bool(const Json&)>& ready) { return PeerProcess::waitFor(ready, 10000); }
};

// The texts of a channel's messages, as a client shows them.
QStringList textsIn(const Json& state, const std::string& channelId) {
    QStringList out;
    if (!state.at("messages").contains(channelId)) return out;
    for (const Json& m : state.at("messages").at(channelId)) out << json::toQString(m.at("text").get<std::string>());
    return out;
}
}  // namespace

class TestAppStateClients : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void twoUsersOneOnTwoDevices();
};

void TestAppStateClients::twoUsersOneOnTwoDevices() {
    ReferenceService service;
    QVERIFY(service.listen());
    Client aliceDesk(service, "alice desk"), bob(service, "bob"), aliceLaptop(service, "alice laptop");

    const Json alice = aliceDesk.call(Json{{"op", "register"}, {"username", "alice"}, {"password", "correct-horse-1"}});
    const std::string aliceId = alice.at("user").at("id");
    const std::string aliceTag = alice.at("user").at("tag");
    QCOMPARE(aliceTag.size(), std::size_t(4));
    const Json bobState = bob.call(Json{{"op", "register"}, {"username", "bob"}, {"password", "battery-staple-2"}});
    const std::string bobId = bobState.at("user").at("id");
    const Json laptop = aliceLaptop.call(
        Json{{"op", "login"}, {"username", "alice"}, {"tag", aliceTag}, {"password", "correct-horse-1"}});
    QCOMPARE(laptop.at("user").at("id").get<std::string>(), aliceId);
    QVERIFY(laptop.at("deviceId") != alice.at("deviceId"));

    // A server, an invite, a join.
    const Json created = aliceDesk.call(Json{{"op", "createServer"}, {"name", "Home"}});
    const std::string serverId = created.at("id");
    const Json invites = aliceDesk.call(Json{{"op", "createInvite"}, {"serverId", serverId}});
    QVERIFY(invites.is_array() && !invites.empty());
    const std::string code = invites.back().at("code");
    bob.call(Json{{"op", "joinInvite"}, {"code", code}});
    Json b = bob.state();
    QCOMPARE(b.at("servers").size(), std::size_t(1));
    QCOMPARE(b.at("servers")[0].at("name"), Json("Home"));
    std::string channelId;
    for (const Json& c : b.at("servers")[0].at("channels")) {
        if (c.at("text").get<bool>() && channelId.empty()) channelId = c.at("id");
    }
    QVERIFY2(!channelId.empty(), "the new server has a text channel");

    // Everyone sees everyone; presence follows the status bob picks.
    for (Client* c : {&aliceDesk, &aliceLaptop, &bob}) {
        c->call(Json{{"op", "refreshServers"}});
        c->call(Json{{"op", "refreshMembers"}, {"serverId", serverId}});
    }
    Json a = aliceDesk.state();
    QCOMPARE(a.at("members").at(serverId).size(), std::size_t(2));
    bob.call(Json{{"op", "setStatus"}, {"status", "dnd"}});
    a = aliceDesk.waitFor([&](const Json& s) { return s.at("presence").value(bobId, "") == "dnd"; });
    QCOMPARE(a.at("presence").at(bobId), Json("dnd"));

    // Bob writes in the server channel: both of alice's devices read it.
    const Json recipients = bob.call(Json{{"op", "send"}, {"channelId", channelId}, {"text", "hi from bob"}});
    QCOMPARE(recipients, (Json{aliceId}));
    for (Client* c : {&aliceDesk, &aliceLaptop}) {
        const Json s = c->waitFor([&](const Json& st) { return textsIn(st, channelId).contains("hi from bob"); });
        QCOMPARE(textsIn(s, channelId), QStringList{"hi from bob"});
        QCOMPARE(s.at("unread").at(channelId), Json(1));
    }

    // Alice answers from her desk: bob and her laptop read it; her desk shows it under the service's id.
    aliceDesk.call(Json{{"op", "send"}, {"channelId", channelId}, {"text", "hello bob"}});
    const Json seenByBob = bob.waitFor([&](const Json& s) { return textsIn(s, channelId).contains("hello bob"); });
    QCOMPARE(textsIn(seenByBob, channelId), (QStringList{"hi from bob", "hello bob"}));
    const Json seenByLaptop =
        aliceLaptop.waitFor([&](const Json& s) { return textsIn(s, channelId).contains("hello bob"); });
    QCOMPARE(textsIn(seenByLaptop, channelId), (QStringList{"hi from bob", "hello bob"}));
    QCOMPARE(seenByLaptop.at("unread").at(channelId), Json(1));  // her own message raises nothing
    const std::string serviceId = seenByLaptop.at("messages").at(channelId)[1].at("id");
    a = aliceDesk.waitFor([&](const Json& s) {
        const auto& list = s.at("messages").at(channelId);
        return list.size() == 2 && list[1].at("id") == serviceId;
    });
    QCOMPARE(a.at("messages").at(channelId)[1].at("id").get<std::string>(), serviceId);

    // Her desk edits it; the others read the edit.
    aliceDesk.call(Json{{"op", "edit"}, {"channelId", channelId}, {"messageId", serviceId}, {"text", "hello, bob"}});
    for (Client* c : {&bob, &aliceLaptop}) {
        const Json s = c->waitFor([&](const Json& st) { return textsIn(st, channelId).contains("hello, bob"); });
        QCOMPARE(textsIn(s, channelId), (QStringList{"hi from bob", "hello, bob"}));
    }

    // A reload keeps what this run read, and her own message on her desk.
    a = aliceDesk.call(Json{{"op", "history"}, {"channelId", channelId}});
    QCOMPARE(textsIn(a, channelId), (QStringList{"hi from bob", "hello, bob"}));
    QCOMPARE(a.at("unread").at(channelId), Json(0));

    // A direct message both ways; alice's laptop reads bob's answer too.
    const std::string dmId = aliceDesk.call(Json{{"op", "openDm"}, {"userId", bobId}});
    aliceDesk.call(Json{{"op", "send"}, {"channelId", dmId}, {"text", "psst"}});
    Json bobDm = bob.waitFor([&](const Json& s) { return textsIn(s, dmId).contains("psst"); });
    QCOMPARE(textsIn(bobDm, dmId), QStringList{"psst"});
    bob.call(Json{{"op", "openDm"}, {"userId", aliceId}});
    bob.call(Json{{"op", "send"}, {"channelId", dmId}, {"text", "what?"}});
    for (Client* c : {&aliceDesk, &aliceLaptop}) {
        const Json s = c->waitFor([&](const Json& st) { return textsIn(st, dmId).contains("what?"); });
        QVERIFY(textsIn(s, dmId).contains("what?"));
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--client") == 0) return peer_driver::runPeerDriver<Driver>(argv[2], argv[3]);
    TestAppStateClients test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_state_clients.moc"
