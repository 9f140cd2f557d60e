/*
 * Registers the REST routes for servers, their members, roles, channels, voice states and invites.
 * Most handlers first resolve the server through memberServer, which gives 404 for an unknown
 * server and 403 for a non-member. They then check ownership or a permission bit, change the
 * ServiceModel in place, and notify users through ctx.emitTo. The events carry only ids, so
 * clients fetch the details afterwards. The handlers capture the model and the context by
 * reference, so both must outlive the router.
 */
#include "multipart_upload.h"
#include "rest_router.h"
#include "service_context.h"
#include "service_routes.h"

#include <QRandomGenerator>

namespace {

// 3600 × 1,000,000 = 3,600,000,000 microseconds per hour.
constexpr std::int64_t kMicrosPerHour = 3600LL * 1'000'000;

// Existence is checked before membership, so an unknown server is a 404 even for an outsider.
ServiceServer& memberServer(ServiceModel& m, const QString& serverId, const QString& userId) {
    ServiceServer* s = m.server(serverId);
    if (!s) throw ServiceError(404, "server_not_found");
    if (!m.member(serverId, userId)) throw ServiceError(403, "not_a_member");
    return *s;
}

void requirePermission(ServiceModel& m, const QString& serverId, const QString& userId, std::uint64_t bit) {
    if (!m.hasPermission(serverId, userId, bit)) throw ServiceError(403, "missing_permission");
}

void requireOwner(const ServiceServer& s, const QString& userId) {
    if (s.ownerId != userId) throw ServiceError(403, "not_owner");
}

// One past the highest channel position on the server, or 0 if it has none. For example, positions
// 0, 1 and 4 give 5. It scans every channel of every server.
std::int64_t nextPosition(const ServiceModel& m, const QString& serverId) {
    std::int64_t p = 0;
    for (auto& [id, c] : m.channels)
        if (c.serverId == serverId) p = std::max(p, c.position + 1);
    return p;
}

// Gives the new channel the next free position on its server and returns a reference into
// m.channels.
ServiceChannel& addChannel(ServiceModel& m, const QString& serverId, const QString& type, const QString& name,
                           std::optional<QString> parentId) {
    const QString id = m.newId("c");
    ServiceChannel& c = m.channels[id];
    c = ServiceChannel{id, serverId, std::move(parentId), type, name, nextPosition(m, serverId), {}};
    return c;
}

QString newInviteCode() {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 8; ++i)
        code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return code;
}

// A category must belong to the same server; categories themselves stay at the top level.
std::optional<QString> checkedParent(ServiceModel& m, const QString& serverId, const Json& body, const QString& type) {
    // No parent means the channel sits at the top level.
    const std::optional<QString> parent = json::optString(body, "parentId");
    if (!parent) return std::nullopt;
    const ServiceChannel* p = m.channel(*parent);
    // The parent must exist, belong to this same server and be a category.
    if (!p || p->serverId != serverId || p->type != QLatin1String("CATEGORY"))
        throw ServiceError(400, "invalid_parent", QStringLiteral("parentId must be a category of this server"));
    // Checked after the parent itself, so a bad parent id is reported before the category rule.
    if (type == QLatin1String("CATEGORY"))
        throw ServiceError(400, "invalid_parent", QStringLiteral("a category has no parent"));
    return parent;
}

Json serverIdData(const QString& serverId) {
    return Json{{"serverId", json::toStd(serverId)}};
}

}  // namespace

void addServerRoutes(RestRouter& r, ServiceContext& ctx) {
    using A = RestRouter::Access;
    ServiceModel& m = ctx.model;

    r.add("GET", "/servers", A::SignedIn, [&](RestRequest& q) {
        Json out = Json::array();
        for (const QString& sid : m.serverIdsOf(q.userId))
            if (const ServiceServer* s = m.server(sid)) out.push_back(m.serverJson(*s));
        return RestReply::json(out);
    });

    r.add("POST", "/servers", A::SignedIn, [&](RestRequest& q) {
        const QString name = body::text(q.body, "name").trimmed();
        // The name must be 1 to 100 UTF-16 units after trimming.
        if (name.isEmpty() || name.size() > 100) throw ServiceError(400, "invalid_name");
        const QString id = m.newId("s");
        // The creator becomes the owner and the first member, with no roles. Two default channels
        // follow: a text channel at position 0 and a voice channel at position 1.
        m.servers[id] = ServiceServer{id, name, std::nullopt, q.userId};
        m.members.push_back(ServiceMember{id, q.userId, std::nullopt, {}});
        addChannel(m, id, QStringLiteral("TEXT"), QStringLiteral("general"), std::nullopt);
        addChannel(m, id, QStringLiteral("VOICE"), QStringLiteral("General"), std::nullopt);
        // At creation the only member is the creator, so only they get MEMBER_JOIN.
        ctx.emitTo({q.userId}, "MEMBER_JOIN", Json{{"serverId", json::toStd(id)}, {"userId", json::toStd(q.userId)}});
        return RestReply::json(m.serverJson(m.servers[id]), 201);
    });

    r.add("PATCH", "/servers/{}", A::SignedIn, [&](RestRequest& q) {
        // Only the owner may rename the server or change its icon URL.
        ServiceServer& s = memberServer(m, q.params[0], q.userId);
        requireOwner(s, q.userId);
        if (auto name = body::optText(q.body, "name")) {
            if (name->trimmed().isEmpty()) throw ServiceError(400, "invalid_name");
            s.name = name->trimmed();
        }
        if (q.body.contains("iconUrl")) {
            // The settings page sends null beside a new name; null keeps an uploaded icon.
            if (auto icon = body::optText(q.body, "iconUrl")) s.iconUrl = *icon;
        }
        // SERVER_UPDATE goes out even when the body changed nothing.
        ctx.emitTo(m.serverMemberIds(s.id), "SERVER_UPDATE", serverIdData(s.id));
        return RestReply::none();
    });

    r.add("DELETE", "/servers/{}", A::SignedIn, [&](RestRequest& q) {
        ServiceServer& s = memberServer(m, q.params[0], q.userId);
        requireOwner(s, q.userId);
        // The id and the audience are copied before deletion, because `s` and the membership list
        // no longer exist afterwards. Without the copy, the removed members would never receive
        // SERVER_DELETE.
        const QString id = s.id;
        const QStringList audience = m.serverMemberIds(id);
        m.deleteServer(id);
        ctx.emitTo(audience, "SERVER_DELETE", serverIdData(id));
        return RestReply::none();
    });

    r.add("POST", "/servers/{}/icon", A::SignedIn, [&](RestRequest& q) {
        ServiceServer& s = memberServer(m, q.params[0], q.userId);
        requireOwner(s, q.userId);
        // The file must come in a part named "icon"; anything else is a 400.
        auto up = parseMultipartUpload(q.contentType, q.rawBody, "icon");
        if (!up) throw ServiceError(400, "invalid_upload", QStringLiteral("expected a file part \"icon\""));
        const QString fileId = m.newId("f");
        m.files[fileId] = ServiceFile{up->bytes, up->contentType};
        // The URL uses the origin recorded by listen(), and GET /api/files/<id> serves the stored
        // bytes.
        s.iconUrl = ctx.origin + QStringLiteral("/api/files/") + fileId;
        ctx.emitTo(m.serverMemberIds(s.id), "SERVER_UPDATE", serverIdData(s.id));
        return RestReply::none();
    });

    r.add("GET", "/servers/{}/members", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        Json out = Json::array();
        for (const ServiceMember& mem : m.members)
            if (mem.serverId == s.id) out.push_back(m.memberJson(mem));
        return RestReply::json(out);
    });

    r.add("DELETE", "/servers/{}/members/{}", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        const QString target = q.params[1];
        // Membership is checked before the owner rule, so an unknown target gives 404. The owner
        // can never be removed, not even by themselves. Any other member may remove themselves
        // without kKickMembers.
        if (!m.member(s.id, target)) throw ServiceError(404, "member_not_found");
        if (target == s.ownerId) throw ServiceError(403, "cannot_kick_owner");
        if (target != q.userId) requirePermission(m, s.id, q.userId, permission::kKickMembers);
        // Removal comes first, so MEMBER_KICKED reaches only the remaining members. The removed
        // user gets KICKED_FROM_SERVER separately.
        m.removeMember(s.id, target);
        const Json data{{"serverId", json::toStd(s.id)}, {"userId", json::toStd(target)}};
        ctx.emitTo(m.serverMemberIds(s.id), "MEMBER_KICKED", data);
        ctx.emitTo({target}, "KICKED_FROM_SERVER", data);
        return RestReply::none();
    });

    r.add("PUT", "/servers/{}/members/{}/roles", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        requirePermission(m, s.id, q.userId, permission::kManageRoles);
        ServiceMember* target = m.member(s.id, q.params[1]);
        if (!target) throw ServiceError(404, "member_not_found");
        QStringList ids;
        // The list replaces the member's roles as a whole. Each entry must be a text naming a role
        // of this server, and a bad entry throws before anything is assigned. Duplicates are
        // dropped in order, so ["r1","r1","r2"] becomes ["r1","r2"].
        for (const Json& v : json::requireArray(q.body, "roleIds")) {
            if (!v.is_string()) throw ServiceError(400, "invalid_body", QStringLiteral("roleIds must be texts"));
            const QString rid = json::toQString(v.get<std::string>());
            auto role = m.roles.find(rid);
            if (role == m.roles.end() || role->second.serverId != s.id) throw ServiceError(400, "unknown_role");
            if (!ids.contains(rid)) ids << rid;
        }
        target->roleIds = ids;
        ctx.emitTo(m.serverMemberIds(s.id), "MEMBER_UPDATE",
                   Json{{"serverId", json::toStd(s.id)}, {"userId", json::toStd(target->userId)}});
        return RestReply::none();
    });

    r.add("GET", "/servers/{}/roles", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        Json out = Json::array();
        for (auto& [id, role] : m.roles)
            if (role.serverId == s.id) out.push_back(m.roleJson(role));
        return RestReply::json(out);
    });

    r.add("POST", "/servers/{}/roles", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        requirePermission(m, s.id, q.userId, permission::kManageRoles);
        const QString id = m.newId("r");
        // A new role goes one past the highest role position on the server, or 0 for its first
        // role.
        std::int64_t position = 0;
        for (auto& [rid, role] : m.roles)
            if (role.serverId == s.id) position = std::max(position, role.position + 1);
        ServiceRole& role = m.roles[id];
        // A new role has no permissions (the text "0") and colour 0 unless "color" is given.
        role =
            ServiceRole{id, s.id, body::text(q.body, "name"), body::optInt(q.body, "color").value_or(0), "0", position};
        ctx.emitTo(m.serverMemberIds(s.id), "ROLE_CREATE",
                   Json{{"serverId", json::toStd(s.id)}, {"roleId", json::toStd(id)}});
        return RestReply::json(m.roleJson(role), 201);
    });

    r.add("PATCH", "/servers/{}/roles/{}", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        requirePermission(m, s.id, q.userId, permission::kManageRoles);
        auto it = m.roles.find(q.params[1]);
        if (it == m.roles.end() || it->second.serverId != s.id) throw ServiceError(404, "role_not_found");
        std::optional<std::string> perms;
        // Permissions are stored as a decimal digit text. They may arrive as a JSON integer or as
        // a text of digits. Either way the result must be non-empty and digits only, so "8" passes
        // while "-1", "" or "0x8" are rejected. An absent or null value leaves the permissions as
        // they are.
        if (q.body.contains("permissions") && !q.body["permissions"].is_null()) {
            const Json& p = q.body["permissions"];
            if (auto digits = json::integerDigits(p))
                perms = *digits;
            else if (p.is_string())
                perms = p.get<std::string>();
            if (!perms || perms->empty() || perms->find_first_not_of("0123456789") != std::string::npos)
                throw ServiceError(400, "invalid_body", QStringLiteral("permissions must be a non-negative integer"));
        }
        // All fields are read and checked before any of them is assigned, so a malformed name or
        // colour leaves the role untouched.
        const std::optional<QString> name = body::optText(q.body, "name");
        const std::optional<std::int64_t> color = body::optInt(q.body, "color");
        if (name) it->second.name = *name;
        if (color) it->second.color = *color;
        if (perms) it->second.permissions = *perms;
        ctx.emitTo(m.serverMemberIds(s.id), "ROLE_UPDATE",
                   Json{{"serverId", json::toStd(s.id)}, {"roleId", json::toStd(it->first)}});
        return RestReply::none();
    });

    r.add("DELETE", "/servers/{}/roles/{}", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        requirePermission(m, s.id, q.userId, permission::kManageRoles);
        auto it = m.roles.find(q.params[1]);
        if (it == m.roles.end() || it->second.serverId != s.id) throw ServiceError(404, "role_not_found");
        const QString rid = it->first;
        m.roles.erase(it);
        // The deleted role is also stripped from every member that held it.
        for (ServiceMember& mem : m.members) mem.roleIds.removeAll(rid);
        ctx.emitTo(m.serverMemberIds(s.id), "ROLE_DELETE",
                   Json{{"serverId", json::toStd(s.id)}, {"roleId", json::toStd(rid)}});
        return RestReply::none();
    });

    r.add("POST", "/servers/{}/channels", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        requirePermission(m, s.id, q.userId, permission::kManageChannels);
        const QString name = body::text(q.body, "name").trimmed();
        const QString type = body::text(q.body, "type");
        if (name.isEmpty()) throw ServiceError(400, "invalid_name");
        // The type must match one of these three exactly, in capitals.
        if (type != QLatin1String("TEXT") && type != QLatin1String("VOICE") && type != QLatin1String("CATEGORY"))
            throw ServiceError(400, "invalid_type");
        // The parent is checked only after the type, because a category may not have a parent.
        const ServiceChannel& c = addChannel(m, s.id, type, name, checkedParent(m, s.id, q.body, type));
        ctx.emitTo(m.serverMemberIds(s.id), "CHANNEL_CREATE",
                   Json{{"serverId", json::toStd(s.id)}, {"channelId", json::toStd(c.id)}});
        return RestReply::json(m.channelJson(c, q.userId), 201);
    });

    r.add("PATCH", "/servers/{}/channels/{}", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        requirePermission(m, s.id, q.userId, permission::kManageChannels);
        ServiceChannel* c = m.channel(q.params[1]);
        if (!c || c->serverId != s.id) throw ServiceError(404, "channel_not_found");
        // When the key is present, checkedParent's result replaces the parent. If it reads no
        // parent, the channel moves to the top level, and a category given a parent is refused.
        if (q.body.contains("parentId")) c->parentId = checkedParent(m, s.id, q.body, c->type);
        // A blank name is ignored here rather than rejected as on create. A new position is taken
        // as given, and other channels are not renumbered.
        if (auto name = body::optText(q.body, "name"); name && !name->trimmed().isEmpty()) c->name = name->trimmed();
        if (auto pos = body::optInt(q.body, "position")) c->position = *pos;
        ctx.emitTo(m.serverMemberIds(s.id), "CHANNEL_UPDATE",
                   Json{{"serverId", json::toStd(s.id)}, {"channelId", json::toStd(c->id)}});
        return RestReply::none();
    });

    r.add("GET", "/servers/{}/voice-states", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        Json out = Json::array();
        for (auto& [uid, v] : m.voiceStates) {
            const ServiceChannel* c = m.channel(v.channelId);
            // Voice states whose channel no longer exists, or that belong to another server, are
            // skipped.
            if (c && c->serverId == s.id) out.push_back(m.voiceStateJson(v));
        }
        return RestReply::json(out);
    });

    r.add("GET", "/servers/{}/invites", A::SignedIn, [&](RestRequest& q) {
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        Json out = Json::array();
        for (auto& [id, inv] : m.invites)
            if (inv.serverId == s.id) out.push_back(m.inviteJson(inv));
        return RestReply::json(out);
    });

    r.add("POST", "/servers/{}/invites", A::SignedIn, [&](RestRequest& q) {
        // Any member may create an invite; no permission bit is checked.
        const ServiceServer& s = memberServer(m, q.params[0], q.userId);
        const std::optional<std::int64_t> maxUses = body::optInt(q.body, "maxUses");
        const std::optional<std::int64_t> hours = body::optInt(q.body, "expiresInHours");
        // Limits, when given, must be at least 1. For example, expiresInHours 2 sets the expiry to
        // now + 7,200,000,000 µs.
        if ((maxUses && *maxUses < 1) || (hours && *hours < 1)) throw ServiceError(400, "invalid_limits");
        ServiceInvite inv{m.newId("i"), newInviteCode(), s.id, q.userId, 0, maxUses, std::nullopt};
        if (hours) inv.expiresAtMicros = m.nowMicros() + *hours * kMicrosPerHour;
        // The id is copied first because `inv` is moved from on the next line.
        const QString id = inv.id;
        m.invites[id] = std::move(inv);
        return RestReply::json(m.inviteJson(m.invites[id]), 201);
    });

    r.add("DELETE", "/invites/{}", A::SignedIn, [&](RestRequest& q) {
        auto it = m.invites.find(q.params[0]);
        if (it == m.invites.end()) throw ServiceError(404, "invite_not_found");
        // The invite is found by its id, not its code. The caller must be a member of its server.
        // The creator or the owner may delete it, and anyone else needs kManageChannels.
        const ServiceServer& s = memberServer(m, it->second.serverId, q.userId);
        if (it->second.creatorId != q.userId && s.ownerId != q.userId)
            requirePermission(m, s.id, q.userId, permission::kManageChannels);
        m.invites.erase(it);
        return RestReply::none();
    });

    r.add("POST", "/invites/{}/join", A::SignedIn, [&](RestRequest& q) {
        ServiceInvite* inv = nullptr;
        // Invites are searched linearly by code with no early exit, so if two share a code the
        // last one visited is used.
        for (auto& [id, i] : m.invites)
            if (i.code == q.params[0]) inv = &i;
        if (!inv) throw ServiceError(404, "invalid_invite");
        const QString serverId = inv->serverId;
        // Someone who is already a member gets the server id back without using up the invite and
        // without the expiry check.
        if (m.member(serverId, q.userId)) return RestReply::json(Json{{"serverId", json::toStd(serverId)}});
        if (inv->expiresAtMicros && *inv->expiresAtMicros <= m.nowMicros()) throw ServiceError(410, "invite_expired");
        // For example, with maxUses 1 the first joiner raises uses from 0 to 1, and the next
        // joiner gets 410.
        if (inv->maxUses && inv->uses >= *inv->maxUses) throw ServiceError(410, "invite_used_up");
        ++inv->uses;
        m.members.push_back(ServiceMember{serverId, q.userId, std::nullopt, {}});
        // The new member is added first, so they receive their own MEMBER_JOIN along with the
        // existing members.
        ctx.emitTo(m.serverMemberIds(serverId), "MEMBER_JOIN",
                   Json{{"serverId", json::toStd(serverId)}, {"userId", json::toStd(q.userId)}});
        return RestReply::json(Json{{"serverId", json::toStd(serverId)}});
    });
}
