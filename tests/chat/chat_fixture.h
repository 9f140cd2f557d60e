#pragma once
// What the chat tests start from: the screen fixture with alice#0001 (u1) as the signed-in user, messages written
// as short one-line descriptions, and a sign-in with a live gateway for the cases that watch frames.
//
//   "m1|u2|hello|60"            id, author, text, seconds after the base time
//   "m2|u1|hi|90|p"             flags after a fifth bar: p pending, e edited, r=<id> reply to,
//   x=<emoji>:<user>[:<user>]

#include "support/await_task.h"
#include "support/screen_fixture.h"

#include "support/qt_test.h"

#include <map>
#include <set>

namespace chat_test {

inline const QDateTime kBase = QDateTime(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC);

inline Json userJson(const char* id, const char* name, const char* tag) {
    return Json{{"id", id}, {"username", name}, {"tag", tag}};
}

inline AppUser alice() {
    return AppUser::fromJson(userJson("u1", "alice", "0001"));
}

inline ChatMessage message(const QString& description) {
    const QStringList f = description.split(u'|');
    std::optional<QString> replyTo;
    bool pending = false;
    std::optional<QDateTime> edited;
    auto reactions = std::make_shared<Reactions>();
    if (f.size() > 4) {
        for (const QString& flag : f[4].split(u',', Qt::SkipEmptyParts)) {
            if (flag == u"p") pending = true;
            if (flag == u"e") edited = kBase.addSecs(3600);
            if (flag.startsWith(u"r=")) replyTo = flag.mid(2);
            if (flag.startsWith(u"x=")) {
                const QStringList parts = flag.mid(2).split(u':');
                for (const QString& user : parts.mid(1)) (*reactions)[parts[0]].insert(user);
            }
        }
    }
    return ChatMessage({.id = f[0],
                        .channelId = QStringLiteral("c1"),
                        .authorId = f[1],
                        .senderDeviceId = QStringLiteral("dx"),
                        .replyToId = replyTo,
                        .createdAt = kBase.addSecs(f[3].toLongLong()),
                        .editedAt = edited,
                        .pending = pending,
                        .plaintext = f[2],
                        .reactions = reactions});
}

inline std::vector<ChatMessage> messages(const QStringList& descriptions) {
    std::vector<ChatMessage> out;
    for (const QString& s : descriptions) out.push_back(message(s));
    return out;
}

inline ChannelModel textChannel(const char* id = "c1", const char* name = "general") {
    return ChannelModel::fromJson(Json{{"id", id}, {"serverId", "s1"}, {"type", "TEXT"}, {"name", name}});
}

inline ChannelModel dmChannel(const char* id = "c1", const char* name = "") {
    return ChannelModel::fromJson(Json{{"id", id}, {"type", "DM"}, {"name", name}});
}

inline ServerMember member(const char* id, const char* name, std::optional<std::int64_t> nameColor = {}) {
    Json m{{"userId", id}, {"username", name}, {"tag", "0002"}};
    if (nameColor) m["nameColor"] = *nameColor;
    return ServerMember::fromJson(m);
}

// Signs alice in on device d1 through the scripted service and waits for the gateway. Device lists answer from
// `devices` (empty for anyone not listed); this device's own key bundle is served, so a send encrypts a copy for
// itself and goes out.
struct SignedIn {
    ScreenFixture& f;
    std::map<QString, QStringList> devices{{QStringLiteral("u1"), {QStringLiteral("d1")}}};
    Json ownPayload;

    explicit SignedIn(ScreenFixture& fixture) : f(fixture) {
        f.service.reply("GET", "/servers", scripted::Reply::json(200, Json::array()));
        f.service.reply("GET", "/users/me", scripted::Reply::json(200, userJson("u1", "alice", "0001")));
        f.service.reply("GET", "/friends", scripted::Reply::json(200, Json::array()));
        f.service.responder = [this](const scripted::Request& r) -> std::optional<scripted::Reply> {
            const QStringList parts =
                QString::fromUtf8(QByteArray::fromPercentEncoding(r.path)).split(u'/', Qt::SkipEmptyParts);
            if (r.method == "GET" && parts.size() == 3 && parts[0] == u"keys" && parts[1] == u"devices") {
                Json list = Json::array();
                for (const QString& d : devices[parts[2]]) list.push_back(Json{{"id", json::toStd(d)}});
                return scripted::Reply::json(200, Json{{"devices", list}});
            }
            if (r.method == "GET" && parts.size() == 4 && parts[0] == u"keys" && parts[1] == u"bundle" &&
                parts[2] == u"u1" && parts[3] == u"d1") {
                Json b = Json::object();
                for (const char* k : {"identityKeyPublic", "registrationId", "signedPreKeyId", "signedPreKeyPublic",
                                      "signedPreKeySignature"}) {
                    b[k] = ownPayload.at(k);
                }
                b["oneTimePreKey"] = nullptr;
                return scripted::Reply::json(200, b);
            }
            return std::nullopt;
        };
        f.service.replyOnce("POST", "/auth/login",
                            scripted::Reply::json(200, Json{{"user", userJson("u1", "alice", "0001")},
                                                            {"accessToken", "a1"},
                                                            {"refreshToken", "r1"},
                                                            {"deviceId", "d1"}}));
        awaitTask(f.state.login("alice", "0001", "pw", std::nullopt));
        ownPayload = f.service.requestsTo("POST", "/auth/login").back().json().at("device");
        // Open on both ends: the service counts the connection before the client's socket reports it, and the
        // client drops frames sent before that.
        const bool open = QTest::qWaitFor(
            [&] { return f.service.openConnections() == 1 && f.state.gateway && f.state.gateway->isOpen(); }, 5000);
        if (!open) qFatal("no gateway");
    }
    ~SignedIn() { f.service.responder = nullptr; }

    // The users whose device lists were asked for, in any order (they are fetched at once).
    std::set<QString> deviceListsAskedFor() const {
        std::set<QString> out;
        for (const auto& r : f.service.requests()) {
            if (r.method == "GET" && r.path.startsWith("/keys/devices/")) {
                out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(r.path.mid(14))));
            }
        }
        return out;
    }
};

}  // namespace chat_test
