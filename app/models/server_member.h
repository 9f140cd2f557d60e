#pragma once
// A member of a server as the member list shows it.

#include "core/json.h"
#include "models/badge.h"
#include "models/presence_status.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct ServerMember {
    QString userId;
    std::optional<QString> nickname;
    QString username;
    QString tag;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    std::optional<QString> avatarEmoji;
    // Colours: signed 32-bit ARGB, see dbIntToColor.
    std::optional<std::int64_t> avatarColor;
    std::optional<QString> customStatus;
    std::optional<QString> statusEmoji;
    std::vector<Badge> badges;
    std::optional<std::int64_t> nameColor;
    std::optional<std::int64_t> roleColor;  // the colour of the member's role
    PresenceStatus status = PresenceStatus::offline;
    // The ids of the member's roles; none when the service sends no list (then the client cannot know them).
    std::optional<QStringList> roleIds;

    // "roleName" is type-checked and dropped; "roleIds" must be a list of texts when present and not null.
    static ServerMember fromJson(const Json& value);
};
