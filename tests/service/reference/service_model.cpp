/*
 * Keeps the reference service's state in plain containers and answers every question about it that
 * routes and the gateway ask. Lookups scan or search these containers directly. Permission and
 * visibility checks combine servers, members, roles, friendships and live connections. The removal
 * helpers delete dependent records in an order that keeps ids findable until they are no longer
 * needed. The *Json methods build the shapes clients read, and several of them reuse each other,
 * as memberJson does with userJson's badges. Time comes only from the injected Clock, so tests can
 * move it.
 */
#include "service_model.h"

#include "core/clock.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>

namespace {

// The check reads role permissions stored as a decimal string. For example, "80" gives 80 = 64 +
// 16, so both the administrator bit and the manage-messages bit test true.
bool permissionBit(const std::string& digits, std::uint64_t bit) {
    // Only the low bits matter to the checks; a wider field's low 64 bits are its value modulo 2^64.
    std::uint64_t low = 0;
    for (char c : digits) {
        // Any character other than a digit makes every bit test false, so a malformed field grants
        // nothing.
        if (c < '0' || c > '9') return false;
        low = low * 10 + std::uint64_t(c - '0');
    }
    return (low & bit) != 0;
}

Json optText(const std::optional<QString>& s) {
    return json::strOrNull(s);
}

}  // namespace

ServiceModel::ServiceModel(Clock& clock) : _clock(clock) {}

// All "now" values come from the injected Clock, which lets a FakeClock drive expiries in tests.
std::int64_t ServiceModel::nowMicros() const {
    return _clock.nowMicros();
}

// Microseconds are truncated to milliseconds, so 1'500'999 becomes 1500 ms and prints as ".500".
// The time is always rendered in UTC.
QString ServiceModel::isoTime(std::int64_t micros) {
    return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The counter is zero-padded to eight digits, so ids of one prefix sort in creation order while it
// stays below 100'000'000. For example, the first call with "u" yields "u00000001-" followed by
// eight random hex digits. The random part only makes ids hard to guess.
QString ServiceModel::newId(const char* prefix) {
    const quint32 salt = QRandomGenerator::global()->generate();
    return QStringLiteral("%1%2-%3")
        .arg(QLatin1String(prefix))
        .arg(_nextId++, 8, 10, QLatin1Char('0'))
        .arg(salt, 8, 16, QLatin1Char('0'));
}

// Returns a pointer to the mapped value, or null. The pointer stays valid until that entry is
// erased from the map.
template <class M>
static auto* findIn(M& map, const QString& id) {
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

ServiceUser* ServiceModel::user(const QString& id) {
    return findIn(users, id);
}
ServiceDevice* ServiceModel::device(const QString& id) {
    return findIn(devices, id);
}
ServiceServer* ServiceModel::server(const QString& id) {
    return findIn(servers, id);
}
ServiceChannel* ServiceModel::channel(const QString& id) {
    return findIn(channels, id);
}
ServiceMessage* ServiceModel::message(const QString& id) {
    return findIn(messages, id);
}

// Linear scan with a case-insensitive name match and an exact tag match, so "MIRA" with tag "0042"
// finds "mira#0042".
ServiceUser* ServiceModel::userByHandle(const QString& username, const QString& tag) {
    for (auto& [id, u] : users)
        if (u.username.compare(username, Qt::CaseInsensitive) == 0 && u.tag == tag) return &u;
    return nullptr;
}

// Members live in a vector, so the returned pointer is valid only until members is next added to
// or erased from.
ServiceMember* ServiceModel::member(const QString& serverId, const QString& userId) {
    for (auto& m : members)
        if (m.serverId == serverId && m.userId == userId) return &m;
    return nullptr;
}

// Matches the pair in either direction and returns the first friendship found, whether pending or
// accepted.
ServiceFriendship* ServiceModel::friendshipBetween(const QString& a, const QString& b) {
    for (auto& [id, f] : friendships)
        if ((f.requesterId == a && f.addresseeId == b) || (f.requesterId == b && f.addresseeId == a)) return &f;
    return nullptr;
}

// Tags already used by the same name, ignoring case, are collected first. With 9999 possible tags
// (0001 to 9999), a full list means no tag can be given.
std::optional<QString> ServiceModel::freeTag(const QString& username) {
    QStringList taken;
    for (auto& [id, u] : users)
        if (u.username.compare(username, Qt::CaseInsensitive) == 0) taken << u.tag;
    if (taken.size() >= 9999) return std::nullopt;
    // Random draws repeat until a free tag turns up. The loop ends because the check above
    // guarantees at least one free value. bounded(1, 10000) excludes 10000, and a draw of 42
    // becomes "0042".
    for (;;) {
        const QString tag =
            QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1, 10000), 4, 10, QLatin1Char('0'));
        if (!taken.contains(tag)) return tag;
    }
}

// Results follow the members vector, so ids come out in join order.
QStringList ServiceModel::serverMemberIds(const QString& serverId) const {
    QStringList out;
    for (auto& m : members)
        if (m.serverId == serverId) out << m.userId;
    return out;
}

QStringList ServiceModel::serverIdsOf(const QString& userId) const {
    QStringList out;
    for (auto& m : members)
        if (m.userId == userId) out << m.serverId;
    return out;
}

QStringList ServiceModel::channelAudience(const ServiceChannel& c) const {
    return c.serverId.isEmpty() ? c.participants : serverMemberIds(c.serverId);
}

bool ServiceModel::canSee(const QString& userId, const ServiceChannel& c) const {
    return channelAudience(c).contains(userId);
}

// The owner passes without any role. An unknown server fails. Role ids that no longer exist are
// skipped.
bool ServiceModel::hasPermission(const QString& serverId, const QString& userId, std::uint64_t bit) const {
    auto s = servers.find(serverId);
    if (s == servers.end()) return false;
    if (s->second.ownerId == userId) return true;
    for (auto& m : members) {
        if (m.serverId != serverId || m.userId != userId) continue;
        for (const QString& rid : m.roleIds) {
            auto r = roles.find(rid);
            if (r == roles.end()) continue;
            if (permissionBit(r->second.permissions, permission::kAdministrator) ||
                permissionBit(r->second.permissions, bit))
                return true;
        }
    }
    return false;
}

QStringList ServiceModel::acceptedFriendIds(const QString& userId) const {
    QStringList out;
    for (auto& [id, f] : friendships) {
        if (!f.accepted) continue;
        if (f.requesterId == userId)
            out << f.addresseeId;
        else if (f.addresseeId == userId)
            out << f.requesterId;
    }
    return out;
}

// The user comes first, then accepted friends, then members of every shared server. The contains
// checks keep each id once.
QStringList ServiceModel::watchersOf(const QString& userId) const {
    QStringList out{userId};
    for (const QString& f : acceptedFriendIds(userId))
        if (!out.contains(f)) out << f;
    for (const QString& sid : serverIdsOf(userId))
        for (const QString& m : serverMemberIds(sid))
            if (!out.contains(m)) out << m;
    return out;
}

// A missing entry and a count of zero or less both mean offline, whatever status the user chose.
QString ServiceModel::presenceOf(const ServiceUser& u) const {
    auto it = liveConnections.find(u.id);
    if (it == liveConnections.end() || it->second <= 0) return QStringLiteral("offline");
    return u.chosenStatus;
}

// Clears both token maps, so refresh cannot restore an access token afterwards.
void ServiceModel::revokeSessions(const QString& userId) {
    std::erase_if(accessTokens, [&](const auto& e) { return e.second.userId == userId; });
    std::erase_if(refreshTokens, [&](const auto& e) { return e.second.userId == userId; });
}

// Only the user's voice state in one of this server's channels is dropped. A voice state in
// another server's channel, or in a channel that no longer exists, is kept.
void ServiceModel::removeMember(const QString& serverId, const QString& userId) {
    std::erase_if(members, [&](const ServiceMember& m) { return m.serverId == serverId && m.userId == userId; });
    std::erase_if(voiceStates, [&](const auto& e) {
        auto c = channels.find(e.second.channelId);
        return e.first == userId && c != channels.end() && c->second.serverId == serverId;
    });
}

// Channel ids are collected before channels are erased, and message ids before messages are
// erased. Each later step depends on a list gathered earlier, so reactions, messages and voice
// states can still be matched to this server.
void ServiceModel::deleteServer(const QString& serverId) {
    QStringList channelIds;
    for (auto& [id, c] : channels)
        if (c.serverId == serverId) channelIds << id;
    QStringList messageIds;
    for (auto& [id, m] : messages)
        if (channelIds.contains(m.channelId)) messageIds << id;
    std::erase_if(reactions, [&](const ServiceReaction& r) { return messageIds.contains(r.messageId); });
    for (const QString& id : messageIds) messages.erase(id);
    std::erase_if(voiceStates, [&](const auto& e) { return channelIds.contains(e.second.channelId); });
    for (const QString& id : channelIds) channels.erase(id);
    std::erase_if(members, [&](const ServiceMember& m) { return m.serverId == serverId; });
    std::erase_if(roles, [&](const auto& e) { return e.second.serverId == serverId; });
    std::erase_if(invites, [&](const auto& e) { return e.second.serverId == serverId; });
    servers.erase(serverId);
}

Json ServiceModel::badgeJson(const ServiceBadge& b) const {
    return Json{{"id", json::toStd(b.id)},     {"key", json::toStd(b.key)},
                {"name", json::toStd(b.name)}, {"description", json::toStd(b.description)},
                {"icon", json::toStd(b.icon)}, {"color", b.color}};
}

// id, username and tag are written before the profile keys are copied, and the fixed fields from
// role on are written after them. The later fixed fields win over profile keys of the same name.
Json ServiceModel::userJson(const ServiceUser& u) const {
    Json out = Json::object();
    out["id"] = json::toStd(u.id);
    out["username"] = json::toStd(u.username);
    out["tag"] = json::toStd(u.tag);
    for (auto it = u.profile.begin(); it != u.profile.end(); ++it) out[it.key()] = it.value();
    out["role"] = json::toStd(u.role);
    out["isPremium"] = u.isPremium;
    out["createdAt"] = json::toStd(isoTime(u.createdAtMicros));
    Json badgeList = Json::array();
    // Badge ids without a badge record are left out, not reported as null.
    for (const QString& bid : u.badgeIds) {
        auto b = badges.find(bid);
        if (b != badges.end()) badgeList.push_back(badgeJson(b->second));
    }
    out["badges"] = std::move(badgeList);
    out["status"] = json::toStd(presenceOf(u));
    out["banned"] = u.banned;
    return out;
}

// serverId is null for direct messages, and participantIds appears only for DM channels.
Json ServiceModel::channelJson(const ServiceChannel& c, const QString& viewerId) const {
    Json out = Json::object();
    out["id"] = json::toStd(c.id);
    out["serverId"] = c.serverId.isEmpty() ? Json(nullptr) : Json(json::toStd(c.serverId));
    out["parentId"] = optText(c.parentId);
    out["type"] = json::toStd(c.type);
    QString name = c.name;
    if (c.type == QLatin1String("DM")) {
        // A direct message is named after the other participant, as each side sees it.
        for (const QString& p : c.participants) {
            auto u = users.find(p);
            if (p != viewerId && u != users.end()) name = u->second.username;
        }
        Json ids = Json::array();
        for (const QString& p : c.participants) ids.push_back(json::toStd(p));
        out["participantIds"] = std::move(ids);
    }
    out["name"] = json::toStd(name);
    out["position"] = c.position;
    return out;
}

// stable_sort keeps channels of equal position in map order, which is id and therefore creation
// order. Channels are rendered with no viewer.
Json ServiceModel::serverJson(const ServiceServer& s) const {
    Json list = Json::array();
    std::vector<const ServiceChannel*> own;
    for (auto& [id, c] : channels)
        if (c.serverId == s.id) own.push_back(&c);
    std::stable_sort(own.begin(), own.end(),
                     [](const ServiceChannel* a, const ServiceChannel* b) { return a->position < b->position; });
    for (auto* c : own) list.push_back(channelJson(*c, QString()));
    return Json{{"id", json::toStd(s.id)},
                {"name", json::toStd(s.name)},
                {"iconUrl", optText(s.iconUrl)},
                {"ownerId", json::toStd(s.ownerId)},
                {"channels", std::move(list)}};
}

// A member whose user record is gone yields an empty object.
Json ServiceModel::memberJson(const ServiceMember& m) const {
    Json out = Json::object();
    auto uit = users.find(m.userId);
    if (uit == users.end()) return out;
    const ServiceUser& u = uit->second;
    out["userId"] = json::toStd(u.id);
    out["nickname"] = optText(m.nickname);
    out["username"] = json::toStd(u.username);
    out["tag"] = json::toStd(u.tag);
    // Profile keys that are absent become null, so these fields are always present.
    for (const char* key : {"displayName", "avatarUrl", "avatarEmoji", "avatarColor", "customStatus", "statusEmoji"})
        out[key] = u.profile.value(key, Json(nullptr));
    out["badges"] = userJson(u)["badges"];
    out["nameColor"] = u.profile.value("nameColor", Json(nullptr));
    // The member shows the colour and name of its highest role (the one created last among its roles).
    const ServiceRole* top = nullptr;
    for (const QString& rid : m.roleIds) {
        auto r = roles.find(rid);
        // Using >= lets a later role in roleIds win a tie of position.
        if (r != roles.end() && (!top || r->second.position >= top->position)) top = &r->second;
    }
    out["roleColor"] = top ? Json(top->color) : Json(nullptr);
    out["roleName"] = top ? Json(json::toStd(top->name)) : Json(nullptr);
    Json roleIds = Json::array();
    for (const QString& rid : m.roleIds) roleIds.push_back(json::toStd(rid));
    out["roleIds"] = std::move(roleIds);
    out["status"] = json::toStd(presenceOf(u));
    return out;
}

Json ServiceModel::roleJson(const ServiceRole& r) const {
    return Json{{"id", json::toStd(r.id)}, {"serverId", json::toStd(r.serverId)}, {"name", json::toStd(r.name)},
                {"color", r.color},        {"permissions", r.permissions},        {"position", r.position},
                {"mentionable", false}};
}

Json ServiceModel::inviteJson(const ServiceInvite& i) const {
    return Json{{"id", json::toStd(i.id)},
                {"code", json::toStd(i.code)},
                {"serverId", json::toStd(i.serverId)},
                {"uses", i.uses},
                {"maxUses", i.maxUses ? Json(*i.maxUses) : Json(nullptr)},
                {"expiresAt", i.expiresAtMicros ? Json(json::toStd(isoTime(*i.expiresAtMicros))) : Json(nullptr)}};
}

// A voice state whose user has vanished still renders, with empty username and tag.
Json ServiceModel::voiceStateJson(const ServiceVoiceState& v) const {
    auto u = users.find(v.userId);
    return Json{{"channelId", json::toStd(v.channelId)},
                {"userId", json::toStd(v.userId)},
                {"username", u == users.end() ? "" : json::toStd(u->second.username)},
                {"tag", u == users.end() ? "" : json::toStd(u->second.tag)},
                {"muted", v.muted},
                {"deafened", v.deafened}};
}

Json ServiceModel::deviceJson(const ServiceDevice& d) const {
    return Json{{"id", json::toStd(d.id)},
                {"name", json::toStd(d.name)},
                {"platform", json::toStd(d.platform)},
                {"createdAt", json::toStd(isoTime(d.createdAtMicros))},
                {"revokedAt", d.revokedAtMicros ? Json(json::toStd(isoTime(*d.revokedAtMicros))) : Json(nullptr)}};
}

// Only the one recipient device's ciphertext is placed beside the shared fields. The other entries
// never leave the model through this shape.
Json ServiceModel::messageEntryJson(const ServiceMessage& msg, const ServiceCipher& cipher) {
    Json out = Json::object();
    out["id"] = json::toStd(msg.id);
    out["channelId"] = json::toStd(msg.channelId);
    out["authorId"] = json::toStd(msg.authorId);
    out["senderDeviceId"] = json::toStd(msg.senderDeviceId);
    out["replyToId"] = json::strOrNull(msg.replyToId);
    out["createdAt"] = json::toStd(isoTime(msg.createdAtMicros));
    out["editedAt"] = msg.editedAtMicros ? Json(json::toStd(isoTime(*msg.editedAtMicros))) : Json(nullptr);
    out["messageType"] = json::toStd(cipher.messageType);
    out["ciphertext"] = json::toStd(cipher.ciphertext);
    return out;
}
