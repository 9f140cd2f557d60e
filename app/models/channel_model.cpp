/*
 * Reads a channel from JSON. Only id and type are required: a missing name reads as empty, a
 * missing position as 0, and absent server and parent ids stay none.
 */
#include "models/channel_model.h"

ChannelModel ChannelModel::fromJson(const Json& value) {
    const Json& o = json::requireObject(value, "channel");
    return {
        .id = json::requireString(o, "id"),
        .serverId = json::optString(o, "serverId"),
        .parentId = json::optString(o, "parentId"),
        .type = channelTypeFromString(json::requireString(o, "type")),
        .name = json::optString(o, "name").value_or(QString()),
        .position = json::optInt(o, "position").value_or(0),
    };
}
