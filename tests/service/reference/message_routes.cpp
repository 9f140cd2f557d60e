/*
 * Registers signed-in REST routes to read a channel's messages, reactions and voice states, edit
 * and delete messages, add and remove reactions, and open direct-message channels. Lookups go
 * through visibleChannel and visibleMessage, which answer 404 alike for absent items and for ones
 * the caller cannot see. Messages hold one ciphertext per recipient device: reading returns only
 * the caller device's copy, and an edit sends each new copy to its own device through the hub.
 * Deletions and reactions go to the whole channel audience through ctx.emitTo.
 */
#include "gateway_hub.h"
#include "rest_router.h"
#include "service_context.h"
#include "service_routes.h"

namespace {

// A missing channel and an invisible one both give 404, so the answer does not show whether the
// channel exists.
ServiceChannel& visibleChannel(ServiceModel& m, const QString& channelId, const QString& userId) {
    ServiceChannel* c = m.channel(channelId);
    if (!c || !m.canSee(userId, *c)) throw ServiceError(404, "channel_not_found");
    return *c;
}

// A message is visible through its channel. A message whose channel is missing also gives 404.
ServiceMessage& visibleMessage(ServiceModel& m, const QString& messageId, const QString& userId) {
    ServiceMessage* msg = m.message(messageId);
    const ServiceChannel* c = msg ? m.channel(msg->channelId) : nullptr;
    if (!c || !m.canSee(userId, *c)) throw ServiceError(404, "message_not_found");
    return *msg;
}

Json reactionJson(const ServiceMessage& msg, const QString& emoji, const QString& userId) {
    return Json{{"channelId", json::toStd(msg.channelId)},
                {"messageId", json::toStd(msg.id)},
                {"emoji", json::toStd(emoji)},
                {"userId", json::toStd(userId)}};
}

}  // namespace

void addMessageRoutes(RestRouter& r, ServiceContext& ctx) {
    using A = RestRouter::Access;
    ServiceModel& m = ctx.model;

    // Only messages holding a copy for the caller's device are returned. A message sent before
    // that device got a copy is skipped.
    r.add("GET", "/channels/{}/messages", A::SignedIn, [&](RestRequest& q) {
        const ServiceChannel& c = visibleChannel(m, q.params[0], q.userId);
        Json out = Json::array();
        // Ids sort in creation order, so walking backwards gives newest first.
        for (auto it = m.messages.rbegin(); it != m.messages.rend(); ++it) {
            if (it->second.channelId != c.id) continue;
            auto entry = it->second.entries.find(q.deviceId);
            if (entry != it->second.entries.end())
                out.push_back(ServiceModel::messageEntryJson(it->second, entry->second));
        }
        return RestReply::json(out);
    });

    // A reaction whose message no longer exists is skipped.
    r.add("GET", "/channels/{}/reactions", A::SignedIn, [&](RestRequest& q) {
        const ServiceChannel& c = visibleChannel(m, q.params[0], q.userId);
        Json out = Json::array();
        for (const ServiceReaction& re : m.reactions) {
            const ServiceMessage* msg = m.message(re.messageId);
            if (msg && msg->channelId == c.id)
                out.push_back(Json{{"messageId", json::toStd(re.messageId)},
                                   {"emoji", json::toStd(re.emoji)},
                                   {"userId", json::toStd(re.userId)}});
        }
        return RestReply::json(out);
    });

    r.add("GET", "/channels/{}/voice-states", A::SignedIn, [&](RestRequest& q) {
        const ServiceChannel& c = visibleChannel(m, q.params[0], q.userId);
        Json out = Json::array();
        for (auto& [uid, v] : m.voiceStates)
            if (v.channelId == c.id) out.push_back(m.voiceStateJson(v));
        return RestReply::json(out);
    });

    // Only the author may edit. Anyone else who can see the message gets 403.
    r.add("PATCH", "/messages/{}", A::SignedIn, [&](RestRequest& q) {
        ServiceMessage& msg = visibleMessage(m, q.params[0], q.userId);
        if (msg.authorId != q.userId) throw ServiceError(403, "not_author");
        const ServiceChannel& c = *m.channel(msg.channelId);
        const QStringList audience = m.channelAudience(c);
        std::map<QString, ServiceCipher> entries;
        // Copies meant for unknown or revoked devices, or for devices outside the channel
        // audience, are dropped without an error. When a device is named twice, the later copy
        // wins.
        for (const Json& e : json::requireArray(q.body, "ciphers")) {
            const QString deviceId = json::requireString(e, "recipientDeviceId");
            ServiceCipher cipher{json::requireString(e, "messageType"), json::requireString(e, "ciphertext")};
            const ServiceDevice* d = m.device(deviceId);
            if (d && !d->revokedAtMicros && audience.contains(d->userId)) entries[deviceId] = std::move(cipher);
        }
        // A device without a new copy keeps the old one: it still reads the message, unedited.
        for (auto& [deviceId, cipher] : entries) msg.entries[deviceId] = cipher;
        // editedAt is set even when no copy was accepted.
        msg.editedAtMicros = m.nowMicros();
        // Each device gets only its own ciphertext, and sendToDevice applies dropOutgoing.
        for (auto& [deviceId, cipher] : entries) {
            Json event{{"id", json::toStd(msg.id)},
                       {"channelId", json::toStd(msg.channelId)},
                       {"authorId", json::toStd(msg.authorId)},
                       {"senderDeviceId", json::toStd(q.deviceId)},
                       {"messageType", json::toStd(cipher.messageType)},
                       {"ciphertext", json::toStd(cipher.ciphertext)},
                       {"editedAt", json::toStd(ServiceModel::isoTime(*msg.editedAtMicros))}};
            ctx.hub->sendToDevice(deviceId, QStringLiteral("MESSAGE_UPDATE"), event);
        }
        return RestReply::none();
    });

    r.add("DELETE", "/messages/{}", A::SignedIn, [&](RestRequest& q) {
        ServiceMessage& msg = visibleMessage(m, q.params[0], q.userId);
        const ServiceChannel& c = *m.channel(msg.channelId);
        // The author may always delete. Anyone else needs kManageMessages on the channel's server,
        // so in a channel with no server only the author can.
        if (msg.authorId != q.userId &&
            (c.serverId.isEmpty() || !m.hasPermission(c.serverId, q.userId, permission::kManageMessages)))
            throw ServiceError(403, "not_author");
        const Json event{{"channelId", json::toStd(msg.channelId)}, {"id", json::toStd(msg.id)}};
        // The id is copied before the erase, which destroys msg. The message's reactions are
        // removed with it.
        const QString id = msg.id;
        std::erase_if(m.reactions, [&](const ServiceReaction& re) { return re.messageId == id; });
        m.messages.erase(id);
        ctx.emitTo(m.channelAudience(c), "MESSAGE_DELETE", event);
        return RestReply::none();
    });

    r.add("POST", "/messages/{}/reactions", A::SignedIn, [&](RestRequest& q) {
        const ServiceMessage& msg = visibleMessage(m, q.params[0], q.userId);
        const QString emoji = body::text(q.body, "emoji");
        // The emoji must be 1 to 32 UTF-16 code units. The same reaction from the same user again
        // is a no-op that emits nothing.
        if (emoji.isEmpty() || emoji.size() > 32) throw ServiceError(400, "invalid_emoji");
        for (const ServiceReaction& re : m.reactions)
            if (re.messageId == msg.id && re.emoji == emoji && re.userId == q.userId) return RestReply::none();
        m.reactions.push_back(ServiceReaction{msg.id, emoji, q.userId});
        ctx.emitTo(m.channelAudience(*m.channel(msg.channelId)), "REACTION_ADD", reactionJson(msg, emoji, q.userId));
        return RestReply::none();
    });

    r.add("DELETE", "/messages/{}/reactions/{}", A::SignedIn, [&](RestRequest& q) {
        const ServiceMessage& msg = visibleMessage(m, q.params[0], q.userId);
        const QString emoji = q.params[1];
        const auto removed = std::erase_if(m.reactions, [&](const ServiceReaction& re) {
            return re.messageId == msg.id && re.emoji == emoji && re.userId == q.userId;
        });
        // The event goes out only when something was removed, so repeating the same removal is
        // silent.
        if (removed)
            ctx.emitTo(m.channelAudience(*m.channel(msg.channelId)), "REACTION_REMOVE",
                       reactionJson(msg, emoji, q.userId));
        return RestReply::none();
    });

    r.add("POST", "/dms", A::SignedIn, [&](RestRequest& q) {
        const QString peer = body::text(q.body, "userId");
        // Messaging oneself is refused with 400, before the peer is looked up.
        if (peer == q.userId) throw ServiceError(400, "cannot_message_self");
        if (!m.user(peer)) throw ServiceError(404, "user_not_found");
        // An existing DM with both users in it is returned instead of a second one being created.
        for (auto& [id, c] : m.channels)
            if (c.type == QLatin1String("DM") && c.participants.contains(q.userId) && c.participants.contains(peer))
                return RestReply::json(m.channelJson(c, q.userId));
        // A new DM gets a fresh "c" id and the two users as participants. No gateway event
        // announces it.
        const QString id = m.newId("c");
        ServiceChannel& c = m.channels[id];
        c = ServiceChannel{id, QString(), std::nullopt, QStringLiteral("DM"), QString(), 0, {q.userId, peer}};
        return RestReply::json(m.channelJson(c, q.userId));
    });
}
