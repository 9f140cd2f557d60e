#pragma once
// A second user beside the window under test: a headless client in a child process (the secure store is one per
// process) against the same reference service, for the suites and benchmarks that drive the real window. The child
// takes one JSON command per line on its standard input and answers each on its standard output, in order. The
// program that uses it runs `runPeer` from its main when started with "--peer REST GATEWAY".

#include "reference/reference_service.h"
#include "support/peer_driver.h"

#include <array>

namespace window_peer {

using peer_driver::str;

// The i-th of many distinct emoji: a pictograph, followed by a second one past the first 768.
inline QString distinctEmoji(int i) {
    QString out = QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x1F300 + i % 768)}.data(), 1);
    if (i >= 768) out += QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x1F300 + i / 768)}.data(), 1);
    return out;
}

class Peer final : public peer_driver::PeerDriver {
public:
    using PeerDriver::PeerDriver;

private:
    Json dump() const {
        Json out = Json::object();
        out["user"] = state.currentUser ? Json{{"id", json::toStd(state.currentUser->id)},
                                               {"username", json::toStd(state.currentUser->username)},
                                               {"tag", json::toStd(state.currentUser->tag)}}
                                        : Json(nullptr);
        Json messages = Json::object();
        for (const auto& [channelId, list] : state.messagesByChannel) {
            Json items = Json::array();
            for (const ChatMessage& m : *list) {
                Json reactions = Json::array();
                if (m.reactions)
                    for (const auto& [emoji, users] : *m.reactions)
                        if (!users.empty()) reactions.push_back(json::toStd(emoji));
                items.push_back(Json{{"id", json::toStd(m.id)},
                                     {"text", json::toStd(m.plaintext)},
                                     {"edited", bool(m.editedAt)},
                                     {"reactions", reactions}});
            }
            messages[json::toStd(channelId)] = items;
        }
        out["messages"] = messages;
        return out;
    }

    QCoro::Task<Json> perform(Json c) override {
        const std::string op = c.at("op").get<std::string>();
        if (op == "register") {
            co_await state.registerUser(str(c, "username"), str(c, "password"));
        } else if (op == "joinInvite") {
            co_await state.api.joinInvite(str(c, "code"));
            co_await state.refreshServers();
        } else if (op == "refreshMembers") {
            co_await state.refreshMembers(str(c, "serverId"));
        } else if (op == "friendRequest") {
            co_await state.api.sendFriendRequest(str(c, "username"), str(c, "tag"));
            co_await state.refreshFriends();
        } else if (op == "send") {
            auto found = channel(str(c, "channelId"));
            if (!found) throw AppError("unknown channel");
            co_await state.sendDirectMessage(found->id, str(c, "text"), state.recipientIdsFor(*found), std::nullopt);
        } else if (op == "burst") {
            // `count` messages, one after another, as fast as the peer encrypts them; answers with a short reply:
            // the wall time of each tenth of the sends, so a cost that grows with the copies still waiting shows.
            auto found = channel(str(c, "channelId"));
            if (!found) throw AppError("unknown channel");
            const QStringList recipients = state.recipientIdsFor(*found);
            const int count = c.at("count").get<int>();
            Json tenths = Json::array();
            QElapsedTimer tenth;
            tenth.start();
            for (int i = 0; i < count; ++i) {
                co_await state.sendDirectMessage(found->id,
                                                 QStringLiteral("burst message %1 of %2").arg(i + 1).arg(count),
                                                 recipients, std::nullopt);
                if ((i + 1) % std::max(1, count / 10) == 0) tenths.push_back(double(tenth.restart()));
            }
            co_return Json{{"sent", count}, {"tenthsMs", tenths}};
        } else if (op == "react") {
            // `count` distinct reactions to one message, one after another; answers with a short reply.
            const QString messageId = str(c, "messageId");
            const int count = c.at("count").get<int>();
            for (int i = 0; i < count; ++i) co_await state.api.addReaction(messageId, distinctEmoji(i));
            co_return Json{{"reacted", count}};
        } else if (op == "makeServers") {
            // `count` servers of this user, one after another; answers with a short reply.
            const int count = c.at("count").get<int>();
            for (int i = 0; i < count; ++i) co_await state.api.createServer(QStringLiteral("server %1").arg(i + 1));
            co_return Json{{"made", count}};
        } else if (op == "ring") {
            // Joining a direct message's call is what rings at the other end.
            Json data = Json::object();
            data["channelId"] = json::str(str(c, "channelId"));
            data["muted"] = false;
            data["deafened"] = false;
            if (state.gateway) state.gateway->send(QStringLiteral("VOICE_STATE_UPDATE"), data);
        } else if (op != "state") {
            throw AppError("unknown op " + QString::fromStdString(op));
        }
        co_return dump();
    }
};

inline int runPeer(const char* restBase, const char* gatewayUrl) {
    return peer_driver::runPeerDriver<Peer>(restBase, gatewayUrl);
}

// The window suites' peer, started with "--peer".
class PeerProcess : public peer_driver::PeerProcess {
public:
    explicit PeerProcess(const ReferenceService& service) : PeerProcess(service.restBase(), service.gatewayUrl()) {}
    PeerProcess(const QString& restBase, const QString& gatewayUrl)
        : peer_driver::PeerProcess(QStringLiteral("--peer"), restBase, gatewayUrl) {}
};

inline const Json* messageWithText(const Json& state, const std::string& channelId, const std::string& text) {
    if (!state.at("messages").contains(channelId)) return nullptr;
    for (const Json& m : state.at("messages").at(channelId))
        if (m.at("text") == text) return &m;
    return nullptr;
}

}  // namespace window_peer
