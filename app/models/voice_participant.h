#pragma once
// A user in a voice channel, from voice-state lists and events.

#include "core/json.h"

#include <QString>

struct VoiceParticipant {
    QString userId;
    QString username;
    QString tag;
    bool muted = false;
    bool deafened = false;

    static VoiceParticipant fromJson(const Json& value);
};
