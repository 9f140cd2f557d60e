/*
 * Reads a member-list entry from the service's JSON. Required texts go through requireString,
 * optional fields stay empty when absent, and the role id list is read only when present.
 */
#include "models/server_member.h"

namespace {
std::optional<QStringList> readRoleIds(const Json& o) {
    const Json* list = json::optArray(o, "roleIds");
    // No list at all, as opposed to an empty one, leaves roleIds unset so callers can tell unknown
    // roles from none.
    if (!list) return std::nullopt;
    QStringList ids;
    for (const Json& id : *list) {
        // A non-text entry is reported as a type error naming the whole list.
        if (!id.is_string()) json::typeError("roleIds", "list of texts", id);
        ids << json::toQString(id.get_ref<const std::string&>());
    }
    return ids;
}
}  // namespace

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
        .roleIds = readRoleIds(o),
    };
    // Called only for its type check; the value is discarded.
    json::optString(o, "roleName");
    return m;
}
