/*
 * Builds a voice participant from JSON. Identity fields are required, and missing mute or deafen
 * flags count as false.
 */
#include "models/voice_participant.h"

VoiceParticipant VoiceParticipant::fromJson(const Json& value) {
    const Json& o = json::requireObject(value, "voice participant");
    return {
        .userId = json::requireString(o, "userId"),
        .username = json::requireString(o, "username"),
        .tag = json::requireString(o, "tag"),
        .muted = json::optBool(o, "muted").value_or(false),
        .deafened = json::optBool(o, "deafened").value_or(false),
    };
}
