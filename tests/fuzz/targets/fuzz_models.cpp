// The data model's record readers: the first byte picks the reader, the rest is JSON text. Each reader either gives
// a record or fails with JsonError; nothing else may escape.
#include "core/json.h"
#include "fuzz_input.h"
#include "models/app_user.h"
#include "models/badge.h"
#include "models/channel_model.h"
#include "models/friend_entry.h"
#include "models/server_member.h"
#include "models/server_model.h"
#include "models/server_role.h"
#include "models/voice_participant.h"

#include <functional>

namespace {

template <class T>
void readAll(const Json& value) {
    try {
        (void)T::fromJson(value);
    } catch (const JsonError&) {
    }
    // The same reader over a list, as the REST replies hand it over.
    try {
        (void)json::objectList<T>(value, T::fromJson);
    } catch (const JsonError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Json value;
    try {
        value = json::parse(fuzz::bytes(data + 1, size - 1));
    } catch (const JsonError&) {
        return 0;
    }
    switch (data[0] % 8) {
        case 0:
            readAll<AppUser>(value);
            break;
        case 1:
            readAll<Badge>(value);
            break;
        case 2:
            readAll<ChannelModel>(value);
            break;
        case 3:
            readAll<FriendEntry>(value);
            break;
        case 4:
            readAll<ServerMember>(value);
            break;
        case 5:
            readAll<ServerModel>(value);
            break;
        case 6:
            readAll<ServerRole>(value);
            break;
        case 7:
            readAll<VoiceParticipant>(value);
            break;
    }
    return 0;
}
