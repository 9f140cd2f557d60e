#pragma once
// Records as the service sends them, for putting the side columns and the friends screen into a state, and a
// recorder of what the sidebars asked the other screens to open.

#include "core/json.h"
#include "models/app_user.h"
#include "models/channel_model.h"
#include "models/friend_entry.h"
#include "models/server_member.h"
#include "models/server_model.h"
#include "screens/app_context.h"
#include "screens/home/dialogs/create_channel_dialog.h"

#include "support/fake_clock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace scene {

// The fixture clock's present, moved by `seconds`: what the state compares read marks against.
inline QDateTime clockTime(const FakeClock& clock, int seconds = 0) {
    return QDateTime::fromMSecsSinceEpoch(clock.nowMicros() / 1000 + qint64(seconds) * 1000, Qt::UTC);
}

inline Json user(const QString& id, const QString& username, Json extra = Json::object()) {
    Json u = {{"id", id.toStdString()}, {"username", username.toStdString()}, {"tag", "0001"}, {"status", "online"}};
    for (auto& [k, v] : extra.items()) u[k] = v;
    return u;
}

inline Json friendship(const QString& id, const QString& status, const QString& direction, Json userRecord) {
    return {{"friendshipId", id.toStdString()},
            {"status", status.toStdString()},
            {"direction", direction.toStdString()},
            {"user", std::move(userRecord)}};
}

inline FriendEntry entry(const QString& id, const QString& status, const QString& direction, Json userRecord) {
    return FriendEntry::fromJson(friendship(id, status, direction, std::move(userRecord)));
}

inline Json channel(const QString& id, const QString& type, qint64 position, const char* parent = nullptr,
                    const QString& name = {}) {
    Json c = {{"id", id.toStdString()},
              {"serverId", "s1"},
              {"type", type.toStdString()},
              {"name", (name.isEmpty() ? id : name).toStdString()},
              {"position", position}};
    c["parentId"] = parent ? Json(parent) : Json(nullptr);
    return c;
}

inline Json server(const QString& id, const QString& name, Json channels) {
    return {
        {"id", id.toStdString()}, {"name", name.toStdString()}, {"ownerId", "u0"}, {"channels", std::move(channels)}};
}

inline ServerMember member(const QString& id, const QString& username, const QString& status,
                           Json extra = Json::object()) {
    Json m = {{"userId", id.toStdString()},
              {"username", username.toStdString()},
              {"tag", "0002"},
              {"status", status.toStdString()}};
    for (auto& [k, v] : extra.items()) m[k] = v;
    return ServerMember::fromJson(m);
}

// Recording targets in place of the other screens' pages and dialogs, once set on a fixture's context.
struct OpenedTargets {
    QStringList opened;  // "settings:<server id>", "popup:<user id>", "chat:<channel id>", "profile:<user id>"
    std::optional<NewChannelRequest> dialogResult;
    std::vector<ChannelModel> dialogCategories;
    std::optional<QString> dialogParent;
    int dialogCalls = 0;

    // Replaces what the sidebars, the member list and the friends screen open on `context`.
    void recordOn(AppContext& context) {
        Routes& t = context.routes;
        t.openServerSettings = [this](QWidget*, AppContext&, const ServerModel& s) { opened << "settings:" + s.id; };
        t.showProfilePopup = [this](QWidget*, AppContext&, const QString& id) { opened << "popup:" + id; };
        t.openChatPage = [this](QWidget*, AppContext&, const ChannelModel& c) { opened << "chat:" + c.id; };
        t.openProfilePage = [this](QWidget*, AppContext&, const QString& id) { opened << "profile:" + id; };
        t.createChannelDialog = [this](QWidget*, AppContext&, std::vector<ChannelModel> categories,
                                       std::optional<QString> parent) { return ask(std::move(categories), parent); };
    }

private:
    QCoro::Task<std::optional<NewChannelRequest>> ask(std::vector<ChannelModel> categories,
                                                      std::optional<QString> parent) {
        ++dialogCalls;
        dialogCategories = std::move(categories);
        dialogParent = std::move(parent);
        co_return dialogResult;
    }
};

}  // namespace scene
