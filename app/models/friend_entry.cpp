/*
 * Reads a friendship from JSON. Every key is required, and the nested user is read by
 * AppUser::fromJson, whose failures end this read too.
 */
#include "models/friend_entry.h"

FriendEntry FriendEntry::fromJson(const Json& value) {
    const Json& o = json::requireObject(value, "friend");
    return {
        .friendshipId = json::requireString(o, "friendshipId"),
        .status = json::requireString(o, "status"),
        .direction = json::requireString(o, "direction"),
        .user = AppUser::fromJson(json::requireObjectAt(o, "user")),
    };
}
