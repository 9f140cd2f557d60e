#pragma once
// A member of a server as the member list shows it.

#include "core/json.h"
#include "models/badge.h"
#include "models/presence_status.h"

#include <QString>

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

    // "roleName" is type-checked and dropped.
    static ServerMember fromJson(const Json& value);
};
