// Gateway events that keep the collections current, the loads screens and handlers run, and the local
// bookkeeping: typing marks, presence, voice states and ringing calls, read and unread, drafts, the own status.

#include "state/app_state.h"

#include "core/app_notifications.h"
#include "core/async.h"
#include "core/preferences.h"
#include "core/storage_keys.h"

#include <QHash>
#include <QPointer>

#include <chrono>

using namespace std::chrono_literals;

namespace {
constexpr auto kTypingMarkLife = 6s;
constexpr auto kDraftSaveDelay = 500ms;

const ServerMember* findMember(const OrderedMap<QString, std::vector<ServerMember>>& membersByServer,
                               const QString& userId) {
    for (const auto& entry : membersByServer) {
        for (const ServerMember& member : entry.second) {
            if (member.userId == userId) return &member;
        }
    }
    return nullptr;
}
}  // namespace

namespace {
// A channel's participants changed, and with them perhaps its ringing.
ChangeSet voiceChange(const QString& channelId) {
    ChangeSet what(Change::VoiceStates, channelId);
    what.merge(Change::Ringing);
    return what;
}
}  // namespace

void AppState::_onVersionTooOld(const Json& data) {
    versionTooOld = data;
    _closeGateway();
    notifyListeners(Change::Session);
}

void AppState::_onTyping(const Json& data) {
    const QString channelId = json::requireString(data, "channelId");
    const QString userId = json::requireString(data, "userId");
    if (currentUser && userId == currentUser->id) return;
    typingByChannel[channelId].insert(userId);
    notifyListeners({Change::Typing, channelId});

    const QString key = channelId + QLatin1Char(':') + userId;
    auto& slot = typingTimers[key];
    if (slot) slot->stop();
    slot = _clock.createTimer();
    QPointer self(this);
    slot->start(kTypingMarkLife, false, [self, channelId, userId] {
        if (!self) return;
        auto it = self->typingByChannel.find(channelId);
        if (it != self->typingByChannel.end()) it.value().erase(userId);
        self->notifyListeners({Change::Typing, channelId});
    });
}

void AppState::_onPresenceUpdate(const Json& data) {
    const QString userId = json::requireString(data, "userId");
    presence[userId] = presenceStatusFromString(json::optString(data, "status").value_or(QString()));
    notifyListeners({Change::Presence, userId});
}

void AppState::_onVoiceStateUpdate(const Json& data) {
    const QString channelId = json::requireString(data, "channelId");
    const QString userId = json::requireString(data, "userId");
    const bool muted = json::optBool(data, "muted").value_or(false);
    const bool deafened = json::optBool(data, "deafened").value_or(false);

    auto& participants = voiceStatesByChannel[channelId];
    bool newcomer = true;
    for (const VoiceParticipant& p : participants) {
        if (p.userId == userId) newcomer = false;
    }
    std::erase_if(participants, [&](const VoiceParticipant& p) { return p.userId == userId; });

    const ServerMember* member = findMember(membersByServer, userId);
    participants.push_back(VoiceParticipant{userId, member ? member->username : userId.left(8),
                                            member ? member->tag : QString(), muted, deafened});

    const bool isMe = currentUser && currentUser->id == userId;
    if (isMe) {
        ringingCalls.erase(channelId);
    } else if (newcomer) {
        const bool isDm =
            std::any_of(dmChannels.begin(), dmChannels.end(), [&](const ChannelModel& c) { return c.id == channelId; });
        const bool meIn = currentUser && std::any_of(participants.begin(), participants.end(),
                                                     [&](const auto& p) { return p.userId == currentUser->id; });
        if (isDm && !meIn) {
            ringingCalls.insert(channelId);
            if (!appInForeground) {
                std::optional<QString> caller;
                if (auto info = userInfoFor(userId)) caller = info->shownName();
                AppNotifications::notifyIncomingCall(qHash(channelId), caller);
            }
        }
    }
    notifyListeners(voiceChange(channelId));
}

void AppState::_onVoiceStateLeft(const Json& data) {
    const QString channelId = json::requireString(data, "channelId");
    auto it = voiceStatesByChannel.find(channelId);
    if (it != voiceStatesByChannel.end()) {
        const Json* left = json::find(data, "userId");
        if (left && left->is_string()) {
            const QString userId = json::toQString(left->get<std::string>());
            std::erase_if(it.value(), [&](const VoiceParticipant& p) { return p.userId == userId; });
        }
    }
    it = voiceStatesByChannel.find(channelId);
    if (it == voiceStatesByChannel.end() || it->second.empty()) ringingCalls.erase(channelId);
    notifyListeners(voiceChange(channelId));
}

void AppState::_onProfileUpdate(const Json& data) {
    const QString userId = json::requireString(data, "userId");
    if (currentUser && currentUser->id == userId) detach(refreshMe());
    detach(refreshFriends());
    std::vector<QString> loaded;
    for (const auto& entry : membersByServer) loaded.push_back(entry.first);
    for (const QString& serverId : loaded) detach(refreshMembers(serverId));
}

void AppState::_onMemberJoin(const Json& data) {
    detach(refreshServers());
    if (auto serverId = json::optString(data, "serverId")) detach(refreshMembers(*serverId));
}

void AppState::_onMemberUpdate(const Json& data) {
    if (auto serverId = json::optString(data, "serverId")) detach(refreshMembers(*serverId));
}

void AppState::_onRoleChange(const Json& data) {
    detach(refreshRoles(json::requireString(data, "serverId")));
}

void AppState::_onRoleDelete(const Json& data) {
    // A deleted role would otherwise stay listed until the next change: reload when the event names its server.
    if (auto serverId = json::optString(data, "serverId")) detach(refreshRoles(*serverId));
}

QCoro::Task<> AppState::refreshMembers(QString serverId) {
    QPointer self(this);
    const auto epoch = _sessionEpoch;
    ApiResponse reply = co_await api.serverMembers(serverId);
    if (!self || epoch != _sessionEpoch) co_return;
    auto members = json::objectList<ServerMember>(reply.body, &ServerMember::fromJson);
    for (const ServerMember& member : members) presence[member.userId] = member.status;
    membersByServer[serverId] = std::move(members);
    ChangeSet what(Change::Members, serverId);
    what.merge(Change::Presence);
    notifyListeners(what);
}

QCoro::Task<> AppState::refreshRoles(QString serverId) {
    QPointer self(this);
    const auto epoch = _sessionEpoch;
    ApiResponse reply = co_await api.roles(serverId);
    if (!self || epoch != _sessionEpoch) co_return;
    rolesByServer[serverId] = json::objectList<ServerRole>(reply.body, &ServerRole::fromJson);
    notifyListeners({Change::Roles, serverId});
}

QCoro::Task<> AppState::refreshVoiceStates(QString serverId) {
    QPointer self(this);
    const auto epoch = _sessionEpoch;
    ApiResponse reply = co_await api.voiceStates(serverId);
    if (!self || epoch != _sessionEpoch) co_return;
    OrderedMap<QString, std::vector<VoiceParticipant>> groups;
    if (!reply.body.is_array()) json::typeError("voice states", "list", reply.body);
    for (const Json& item : reply.body) {
        VoiceParticipant participant = VoiceParticipant::fromJson(json::requireObject(item, "voice state"));
        groups[json::requireString(item, "channelId")].push_back(std::move(participant));
    }
    for (const ServerModel& server : servers) {
        if (server.id != serverId) continue;
        for (const ChannelModel& channel : server.channels) voiceStatesByChannel.erase(channel.id);
        break;
    }
    for (auto& group : groups) voiceStatesByChannel[group.first] = std::move(group.second);
    notifyListeners(Change::VoiceStates);
}

QCoro::Task<> AppState::refreshChannelVoiceStates(QString channelId) {
    QPointer self(this);
    const auto epoch = _sessionEpoch;
    ApiResponse reply = co_await api.channelVoiceStates(channelId);
    if (!self || epoch != _sessionEpoch) co_return;
    voiceStatesByChannel[channelId] = json::objectList<VoiceParticipant>(reply.body, &VoiceParticipant::fromJson);
    notifyListeners({Change::VoiceStates, channelId});
}

QCoro::Task<ChannelModel> AppState::openOrCreateDm(QString userId) {
    QPointer self(this);
    const auto epoch = _sessionEpoch;
    ApiResponse reply = co_await api.openDm(userId);
    ChannelModel channel = ChannelModel::fromJson(json::requireObject(reply.body, "channel"));
    if (!self || epoch != _sessionEpoch) co_return channel;
    dmPeerByChannel[channel.id] = userId;
    const bool known =
        std::any_of(dmChannels.begin(), dmChannels.end(), [&](const ChannelModel& c) { return c.id == channel.id; });
    if (!known) {
        dmChannels.push_back(channel);
        notifyListeners(Change::DmChannels);
    }
    co_return channel;
}

void AppState::markChannelRead(const QString& channelId) {
    // Read up to the newest message the channel holds, in the service's time: this device's clock may run behind
    // or ahead of it. Without a message, up to now.
    auto newest = lastMessageAt.find(channelId);
    lastReadAt[channelId] = newest != lastMessageAt.end() ? newest->second : _now();
    unreadByChannel[channelId] = 0;
    notifyListeners({Change::Unread, channelId});
}

bool AppState::isChannelUnread(const QString& channelId) const {
    auto last = lastMessageAt.find(channelId);
    if (last == lastMessageAt.end()) return false;
    auto read = lastReadAt.find(channelId);
    if (read == lastReadAt.end()) return true;
    return last->second > read->second;
}

std::pair<bool, int> AppState::_unreadMark(const QString& channelId) const {
    auto count = unreadByChannel.find(channelId);
    return {isChannelUnread(channelId), count == unreadByChannel.end() ? 0 : count->second};
}

int AppState::unreadCountForServer(const QString& serverId) const {
    for (const ServerModel& server : servers)
        if (server.id == serverId) return unreadCountIn(server);
    return 0;
}

int AppState::unreadCountIn(const ServerModel& server) const {
    int sum = 0;
    for (const ChannelModel& channel : server.channels) {
        auto it = unreadByChannel.find(channel.id);
        if (it != unreadByChannel.end()) sum += it->second;
    }
    return sum;
}

int AppState::totalUnreadDmCount() const {
    int sum = 0;
    for (const ChannelModel& channel : dmChannels) {
        auto it = unreadByChannel.find(channel.id);
        if (it != unreadByChannel.end()) sum += it->second;
    }
    return sum;
}

QString AppState::draftFor(const QString& channelId) const {
    auto it = drafts.find(channelId);
    return it == drafts.end() ? QString() : it->second;
}

void AppState::setDraft(const QString& channelId, const QString& text) {
    if (text.isEmpty()) {
        drafts.erase(channelId);
    } else {
        drafts[channelId] = text;
    }
    if (draftSaveTimer) draftSaveTimer->stop();
    draftSaveTimer = _clock.createTimer();
    QPointer self(this);
    draftSaveTimer->start(kDraftSaveDelay, false, [self] {
        if (self) self->_saveDraftsNow();
    });
}

void AppState::_saveDraftsNow() {
    Json stored = Json::object();
    for (const auto& entry : drafts) stored[json::toStd(entry.first)] = json::str(entry.second);
    try {
        Preferences::setString(preference_keys::drafts, QString::fromUtf8(json::serialize(stored)));
    } catch (...) {
        // A draft save that fails is dropped; the next change tries again.
    }
}

void AppState::setMyStatus(const QString& status) {
    chosenStatus = status;
    if (gateway) {
        Json data = Json::object();
        data["status"] = json::str(status);
        gateway->send(QStringLiteral("STATUS_UPDATE"), std::move(data));
    }
    if (currentUser) {
        presence[currentUser->id] = presenceStatusFromString(status);
        notifyListeners({Change::Presence, currentUser->id});
    } else {
        notifyListeners(Change::Presence);
    }
}

void AppState::sendTyping(const QString& channelId) {
    if (!gateway) return;
    Json data = Json::object();
    data["channelId"] = json::str(channelId);
    gateway->send(QStringLiteral("TYPING"), std::move(data));
}

std::optional<AppUser> AppState::userInfoFor(const QString& userId) const {
    if (currentUser && currentUser->id == userId) return currentUser;
    for (const FriendEntry& entry : friends) {
        if (entry.user.id == userId) return entry.user;
    }
    if (const ServerMember* member = findMember(membersByServer, userId)) {
        return AppUser({.id = member->userId,
                        .username = member->username,
                        .tag = member->tag,
                        .displayName = member->nickname ? member->nickname : member->displayName,
                        .avatarUrl = member->avatarUrl,
                        .avatarEmoji = member->avatarEmoji,
                        .avatarColor = member->avatarColor,
                        .customStatus = member->customStatus,
                        .statusEmoji = member->statusEmoji,
                        .nameColor = member->nameColor,
                        .badges = member->badges,
                        .status = member->status});
    }
    return std::nullopt;
}

void AppState::dismissRingingCall(const QString& channelId) {
    if (ringingCalls.erase(channelId) > 0) notifyListeners(Change::Ringing);
}

QStringList AppState::recipientIdsFor(const ChannelModel& channel) const {
    QStringList out;
    const QString me = currentUser ? currentUser->id : QString();
    if (channel.serverId) {
        auto it = membersByServer.find(*channel.serverId);
        if (it == membersByServer.end()) return out;
        for (const ServerMember& member : it->second) {
            if (member.userId != me) out.push_back(member.userId);
        }
        return out;
    }
    if (auto peer = dmPeerByChannel.find(channel.id); peer != dmPeerByChannel.end()) {
        out.push_back(peer->second);
        return out;
    }
    if (const ChannelTimeline* list = messagesByChannel.find(channel.id)) {
        for (const ChatMessage& message : *list) {
            if (message.authorId != me) {
                out.push_back(message.authorId);
                break;
            }
        }
    }
    return out;
}
