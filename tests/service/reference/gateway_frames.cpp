/*
 * Handles client frames that arrive over the gateway: sending a message, typing, status changes
 * and voice state, together with the voice-leave and presence notices other code calls. Each
 * handler works on the shared model through ServiceContext and replies through the hub. An unknown
 * channel or reply target is refused with an ERROR frame sent to the sending device. Messages are
 * encrypted per device: the client supplies one ciphertext for each recipient device, and the
 * service stores each one and forwards it only to that device.
 */
#include "gateway_frames.h"

#include "gateway_hub.h"
#include "service_context.h"

namespace gateway_frames {
namespace {

// The error goes only to the device that sent the frame, not to the user's other devices.
void refuse(ServiceContext& ctx, const Sender& from, const char* code) {
    ctx.hub->sendToDevice(from.deviceId, QStringLiteral("ERROR"), Json{{"error", code}});
}

}  // namespace

void messageCreate(ServiceContext& ctx, const Sender& from, const Json& data) {
    ServiceModel& m = ctx.model;
    const QString channelId = json::requireString(data, "channelId");
    const Json& ciphers = json::requireArray(data, "ciphers");
    const std::optional<QString> replyTo = json::optString(data, "replyToId");
    ServiceChannel* channel = m.channel(channelId);
    // An unknown channel, a channel the sender may not see and a CATEGORY are all refused the same
    // way, as unknown_channel.
    if (!channel || !m.canSee(from.userId, *channel) || channel->type == QLatin1String("CATEGORY"))
        return refuse(ctx, from, "unknown_channel");
    if (replyTo) {
        const ServiceMessage* target = m.message(*replyTo);
        // A reply must point to a message in the same channel.
        if (!target || target->channelId != channelId) return refuse(ctx, from, "unknown_message");
    }
    const QStringList audience = m.channelAudience(*channel);
    ServiceMessage msg;
    msg.id = m.newId("m");
    msg.channelId = channelId;
    msg.authorId = from.userId;
    msg.senderDeviceId = from.deviceId;
    msg.replyToId = replyTo;
    msg.createdAtMicros = m.nowMicros();
    for (const Json& entry : ciphers) {
        const QString deviceId = json::requireString(entry, "recipientDeviceId");
        const QString type = json::requireString(entry, "messageType");
        const QString text = json::requireString(entry, "ciphertext");
        // Only devices of people who may read the channel get a copy; anything else is dropped.
        const ServiceDevice* d = m.device(deviceId);
        if (!d || d->revokedAtMicros || !audience.contains(d->userId)) continue;
        // If two entries name the same device, the later one replaces the earlier one.
        msg.entries[deviceId] = ServiceCipher{type, text};
    }
    // The message is stored even when no entry survives, and in that case it is sent to no one.
    const ServiceMessage& stored = m.messages[msg.id] = std::move(msg);
    for (const auto& [deviceId, cipher] : stored.entries) {
        // Each device receives only its own ciphertext.
        ctx.hub->sendToDevice(deviceId, QStringLiteral("MESSAGE_CREATE"),
                              ServiceModel::messageEntryJson(stored, cipher));
    }
}

void typing(ServiceContext& ctx, const Sender& from, const Json& data) {
    const QString channelId = json::requireString(data, "channelId");
    const ServiceChannel* channel = ctx.model.channel(channelId);
    if (!channel || !ctx.model.canSee(from.userId, *channel)) return;
    // Typing goes to the channel's audience minus the sender. Unlike messages, a bad channel is
    // ignored silently.
    QStringList others = ctx.model.channelAudience(*channel);
    others.removeAll(from.userId);
    ctx.emitTo(others, "TYPING", Json{{"channelId", json::toStd(channelId)}, {"userId", json::toStd(from.userId)}});
}

void statusUpdate(ServiceContext& ctx, const Sender& from, const Json& data) {
    ServiceUser& u = ctx.userOf(from.userId);
    // The status text is stored as given, and presenceOf decides what the watchers see.
    u.chosenStatus = json::requireString(data, "status");
    announcePresence(ctx, from.userId);
}

// Returns true only when a leave frame actually ended a voice state. Joining or updating always
// returns false.
bool voiceStateUpdate(ServiceContext& ctx, const Sender& from, const Json& data) {
    ServiceModel& m = ctx.model;
    const std::optional<QString> channelId = json::optString(data, "channelId");
    // A frame with no channelId means leave.
    if (!channelId) {
        const bool wasIn = m.voiceStates.count(from.userId) != 0;
        endVoiceState(ctx, from.userId, QString());
        return wasIn;
    }
    const ServiceChannel* channel = m.channel(*channelId);
    if (!channel || !m.canSee(from.userId, *channel) ||
        (channel->type != QLatin1String("VOICE") && channel->type != QLatin1String("DM"))) {
        refuse(ctx, from, "unknown_channel");
        return false;
    }
    auto existing = m.voiceStates.find(from.userId);
    // Moving to another channel first ends the old state, so the old audience gets
    // VOICE_STATE_LEFT. Rejoining the same channel just updates the existing state.
    if (existing != m.voiceStates.end() && existing->second.channelId != *channelId)
        endVoiceState(ctx, from.userId, QString());
    ServiceVoiceState& v = m.voiceStates[from.userId];
    v.userId = from.userId;
    v.channelId = *channelId;
    v.deviceId = from.deviceId;
    // An omitted muted or deafened value resets that flag to false.
    v.muted = json::optBool(data, "muted").value_or(false);
    v.deafened = json::optBool(data, "deafened").value_or(false);
    ctx.emitTo(m.channelAudience(*channel), "VOICE_STATE_UPDATE", m.voiceStateJson(v));
    return false;
}

void endVoiceState(ServiceContext& ctx, const QString& userId, const QString& deviceId) {
    ServiceModel& m = ctx.model;
    auto it = m.voiceStates.find(userId);
    // An empty deviceId ends the state whichever device holds it. Otherwise only that device's
    // state ends, so one device disconnecting does not drop a call joined from another.
    if (it == m.voiceStates.end() || (!deviceId.isEmpty() && it->second.deviceId != deviceId)) return;
    const QString channelId = it->second.channelId;
    m.voiceStates.erase(it);
    // If the channel no longer exists, the state is still removed but nobody is notified.
    if (const ServiceChannel* channel = m.channel(channelId))
        ctx.emitTo(m.channelAudience(*channel), "VOICE_STATE_LEFT",
                   Json{{"channelId", json::toStd(channelId)}, {"userId", json::toStd(userId)}});
}

void announcePresence(ServiceContext& ctx, const QString& userId) {
    const ServiceUser& u = ctx.userOf(userId);
    ctx.emitTo(ctx.model.watchersOf(userId), "PRESENCE_UPDATE",
               Json{{"userId", json::toStd(userId)}, {"status", json::toStd(ctx.model.presenceOf(u))}});
}

}  // namespace gateway_frames
