#pragma once
// A server with its channels.

#include "core/json.h"
#include "models/channel_model.h"

#include <QString>

#include <optional>
#include <vector>

struct ServerModel {
    QString id;
    QString name;
    std::optional<QString> iconUrl;
    QString ownerId;  // empty when the service names no owner: then nobody owns it in the client
    std::vector<ChannelModel> channels;

    // One bad channel fails the whole server.
    static ServerModel fromJson(const Json& value);
};
