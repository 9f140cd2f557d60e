#pragma once
// What the reference service does with the frames an identified device sends: messages fanned out per device,
// typing, status and voice states.

#include "core/json.h"

#include <QString>

struct ServiceContext;

namespace gateway_frames {

struct Sender {
    QString userId;
    QString deviceId;
};

void messageCreate(ServiceContext& ctx, const Sender& from, const Json& data);
void typing(ServiceContext& ctx, const Sender& from, const Json& data);
void statusUpdate(ServiceContext& ctx, const Sender& from, const Json& data);
// Returns true when the device left a call it was in.
bool voiceStateUpdate(ServiceContext& ctx, const Sender& from, const Json& data);
// The user's voice state ends (its device disconnected or sent "VOICE_LEAVE" without a state update).
void endVoiceState(ServiceContext& ctx, const QString& userId, const QString& deviceId);
// Tells the user's watchers its presence.
void announcePresence(ServiceContext& ctx, const QString& userId);

}  // namespace gateway_frames
