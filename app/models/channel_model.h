#pragma once
// A channel of a server, or a direct-message channel (no server id).

#include "core/json.h"
#include "models/channel_type.h"

#include <QString>

#include <cstdint>
#include <optional>

struct ChannelModel {
    QString id;
    std::optional<QString> serverId;
    std::optional<QString> parentId;  // the category channel it sits in
    ChannelType type = ChannelType::text;
    QString name;
    std::int64_t position = 0;

    // "type" is required; an unknown kind reads as a text channel.
    static ChannelModel fromJson(const Json& value);
};
