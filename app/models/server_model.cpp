/*
 * Builds a server from its JSON, turning a missing owner into an empty id and reading each channel
 * through ChannelModel::fromJson.
 */
#include "models/server_model.h"

ServerModel ServerModel::fromJson(const Json& value) {
    const Json& o = json::requireObject(value, "server");
    return {
        .id = json::requireString(o, "id"),
        .name = json::requireString(o, "name"),
        .iconUrl = json::optString(o, "iconUrl"),
        .ownerId = json::optString(o, "ownerId").value_or(QString()),
        .channels = json::optObjectList<ChannelModel>(o, "channels", ChannelModel::fromJson),
    };
}
