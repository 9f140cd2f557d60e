#include "models/server_member.h"

ServerMember ServerMember::fromJson(const Json& value) {
    const Json& o = json::requireObject(value, "member");
    ServerMember m{
        .userId = json::requireString(o, "userId"),
        .nickname = json::optString(o, "nickname"),
        .username = json::requireString(o, "username"),
        .tag = json::requireString(o, "tag"),
        .displayName = json::optString(o, "displayName"),
        .avatarUrl = json::optString(o, "avatarUrl"),
        .avatarEmoji = json::optString(o, "avatarEmoji"),
        .avatarColor = json::optInt(o, "avatarColor"),
        .customStatus = json::optString(o, "customStatus"),
        .statusEmoji = json::optString(o, "statusEmoji"),
        .badges = json::optObjectList<Badge>(o, "badges", Badge::fromJson),
        .nameColor = json::optInt(o, "nameColor"),
        .roleColor = json::optInt(o, "roleColor"),
        .status = presenceStatusFromString(json::optString(o, "status")),
    };
    json::optString(o, "roleName");
    return m;
}
