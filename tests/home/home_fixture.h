#pragma once
// Records of a small signed-in world for the home shell's tests: one user and servers built from short descriptions.

#include "models/app_user.h"
#include "models/channel_model.h"
#include "models/server_model.h"
#include "support/screen_fixture.h"

#include <QStringList>

namespace home_test {

inline Json userJson(const QString& role = QStringLiteral("USER")) {
    Json u = Json::object();
    u["id"] = "u1";
    u["username"] = "ana";
    u["tag"] = "0420";
    u["role"] = json::str(role);
    u["status"] = "online";
    return u;
}

inline AppUser user(const QString& role = QStringLiteral("USER")) {
    return AppUser::fromJson(userJson(role));
}

// "c1:TEXT" or "k1:CATEGORY"; the channel belongs to `serverId` (none for a direct-message channel).
inline ChannelModel channel(const QString& description, std::optional<QString> serverId) {
    ChannelModel c;
    c.id = description.section(u':', 0, 0);
    c.type = channelTypeFromString(description.section(u':', 1, 1));
    c.name = c.id + QStringLiteral("-name");
    c.serverId = std::move(serverId);
    return c;
}

inline ServerModel server(const QString& id, const QString& name, const QStringList& channels) {
    ServerModel s;
    s.id = id;
    s.name = name;
    s.ownerId = QStringLiteral("u1");
    for (const QString& description : channels) s.channels.push_back(channel(description, id));
    return s;
}

// The JSON form of `server(...)` as the service lists it.
inline Json serverJson(const QString& id, const QString& name, const QStringList& channels) {
    Json s = Json::object();
    s["id"] = json::str(id);
    s["name"] = json::str(name);
    s["ownerId"] = "u1";
    Json list = Json::array();
    for (const QString& description : channels) {
        Json c = Json::object();
        c["id"] = json::str(description.section(u':', 0, 0));
        c["serverId"] = json::str(id);
        c["type"] = json::str(description.section(u':', 1, 1));
        c["name"] = "n";
        c["position"] = 0;
        list.push_back(c);
    }
    s["channels"] = list;
    return s;
}

}  // namespace home_test
