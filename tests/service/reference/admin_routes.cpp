/*
 * Registers the administrator endpoints on the REST router, for searching and inspecting accounts,
 * editing a user's tag, profile, badges, premium flag and role, creating badges, and forcing a
 * user out or banning them. Each handler first checks that the caller's stored role is ADMIN. Most
 * then resolve the target user from the first path parameter and throw 404 when there is none.
 * Handlers change the shared ServiceModel in place, and when a change is visible to others they
 * push PROFILE_UPDATE to the user's watchers through ctx.emitTo. Force-logout and ban send their
 * notice first and then end every session and device of the user.
 */
#include "gateway_hub.h"
#include "profile_patch.h"
#include "rest_router.h"
#include "service_context.h"
#include "service_routes.h"

namespace {

// Returns a reference into the model so handlers can edit the user in place. A missing id throws
// 404 user_not_found, which stops the handler before it changes anything.
ServiceUser& targetUser(ServiceModel& m, const QString& id) {
    ServiceUser* u = m.user(id);
    if (!u) throw ServiceError(404, "user_not_found");
    return *u;
}

// Accepts exactly four ASCII digits other than 0000. For example "0042" passes, while "42", "00a1"
// and "0000" fail.
bool isFourDigits(const QString& tag) {
    if (tag.size() != 4 || tag == QLatin1String("0000")) return false;
    for (QChar c : tag)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Every session ends and every device is revoked: the client wipes its keys when it is told.
void signOutEverywhere(ServiceContext& ctx, const QString& userId) {
    // Sessions are revoked first. Then each device of the user that is not yet revoked is stamped
    // with the current time; a device revoked earlier keeps its earlier timestamp.
    ctx.model.revokeSessions(userId);
    for (auto& [id, d] : ctx.model.devices)
        if (d.userId == userId && !d.revokedAtMicros) d.revokedAtMicros = ctx.model.nowMicros();
    // Callers emit their notice before calling this, while the user's gateway connections are
    // still open.
    ctx.hub->closeUser(userId);
}

}  // namespace

void addAdminRoutes(RestRouter& r, ServiceContext& ctx) {
    using A = RestRouter::Access;
    ServiceModel& m = ctx.model;
    // The role is read from the caller's account on every request, so a role change takes effect
    // on the caller's next call.
    auto requireAdmin = [&](const RestRequest& q) {
        if (ctx.userOf(q.userId).role != QLatin1String("ADMIN")) throw ServiceError(403, "admin_only");
    };
    // Sends only the user's id as payload, to everyone the model lists as watching that user.
    auto profileChanged = [&](const QString& userId) {
        ctx.emitTo(m.watchersOf(userId), "PROFILE_UPDATE", Json{{"userId", json::toStd(userId)}});
    };

    // requireAdmin and profileChanged are captured by copy because they are locals of this
    // function and would dangle after it returns.
    r.add("GET", "/admin/users", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        // The q parameter is fully decoded and trimmed. An empty or absent q matches every user.
        const QString text = q.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
        Json out = Json::array();
        for (auto& [id, u] : m.users) {
            const QString handle = u.username + QLatin1Char('#') + u.tag;
            const Json shown = u.profile.value("displayName", Json(nullptr));
            const bool byShownName =
                shown.is_string() && json::toQString(shown.get<std::string>()).contains(text, Qt::CaseInsensitive);
            // A user matches on a case-insensitive substring of username#tag or of a string
            // display name, or on an exact id. For example, q=ali#00 matches alice#0042.
            if (text.isEmpty() || handle.contains(text, Qt::CaseInsensitive) || id == text || byShownName)
                out.push_back(m.userJson(u));
            // The list stops at 50 users, taken in the order in which the model's users are
            // iterated.
            if (out.size() >= 50) break;
        }
        return RestReply::json(out);
    });

    // Returns the public user JSON plus admin-only fields: the ban reason, whether TOTP is on
    // (never the secret itself), and every device of the user, revoked ones included.
    r.add("GET", "/admin/users/{}", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        const ServiceUser& u = targetUser(m, q.params[0]);
        Json out = m.userJson(u);
        out["bannedReason"] = json::strOrNull(u.bannedReason);
        out["totpEnabled"] = !u.totpSecret.isEmpty();
        Json devices = Json::array();
        for (auto& [id, d] : m.devices)
            if (d.userId == u.id) devices.push_back(m.deviceJson(d));
        out["devices"] = std::move(devices);
        return RestReply::json(out);
    });

    r.add("PATCH", "/admin/users/{}/tag", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        ServiceUser& u = targetUser(m, q.params[0]);
        const QString tag = body::text(q.body, "tag");
        if (!isFourDigits(tag)) throw ServiceError(400, "invalid_tag", QStringLiteral("four digits, 0001 to 9999"));
        // Setting the current tag changes nothing and sends no update. This check must come before
        // the lookup below, which would otherwise find this same user and report 409.
        if (tag == u.tag) return RestReply::none();
        // A username and tag pair may belong to only one account, so another account with the same
        // username blocks the tag.
        if (m.userByHandle(u.username, tag)) throw ServiceError(409, "tag_taken");
        u.tag = tag;
        profileChanged(u.id);
        return RestReply::none();
    });

    r.add("PATCH", "/admin/users/{}/profile", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        ServiceUser& u = targetUser(m, q.params[0]);
        // Only displayName and bio may be changed through this route.
        applyProfilePatch(u, q.body, {"displayName", "bio"});
        profileChanged(u.id);
        return RestReply::none();
    });

    r.add("POST", "/admin/users/{}/badges", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        ServiceUser& u = targetUser(m, q.params[0]);
        const QString badgeId = body::text(q.body, "badgeId");
        // The badge must exist in the model's catalog. An unknown id gives 404 before anything
        // changes.
        if (!m.badges.count(badgeId)) throw ServiceError(404, "badge_not_found");
        // Granting a badge twice does not add a duplicate, but BADGE_GRANTED and PROFILE_UPDATE
        // are still sent.
        if (!u.badgeIds.contains(badgeId)) u.badgeIds << badgeId;
        ctx.emitTo({u.id}, "BADGE_GRANTED", Json{{"badgeId", json::toStd(badgeId)}});
        profileChanged(u.id);
        return RestReply::none();
    });

    r.add("DELETE", "/admin/users/{}/badges/{}", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        ServiceUser& u = targetUser(m, q.params[0]);
        // removeAll returns how many copies it removed. Zero means the user never had the badge,
        // so the handler throws and nothing is broadcast.
        if (u.badgeIds.removeAll(q.params[1]) == 0) throw ServiceError(404, "badge_not_granted");
        profileChanged(u.id);
        return RestReply::none();
    });

    r.add("POST", "/admin/badges", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        ServiceBadge b{m.newId("b"),
                       body::text(q.body, "key"),
                       body::text(q.body, "name"),
                       body::text(q.body, "description"),
                       body::text(q.body, "icon"),
                       json::requireInt(q.body, "color")};
        // A key or name that is blank after trimming is rejected, but the stored values keep any
        // outer blanks.
        if (b.key.trimmed().isEmpty() || b.name.trimmed().isEmpty()) throw ServiceError(400, "invalid_badge");
        // Keys must be unique across badges, checked by a linear scan. The comparison is exact, so
        // keys that differ only in case or in blanks both pass.
        for (auto& [id, other] : m.badges)
            if (other.key == b.key) throw ServiceError(409, "badge_key_taken");
        // The id is copied before b is moved into the map, and the stored badge is then read back
        // for the 201 reply.
        const QString id = b.id;
        m.badges[id] = std::move(b);
        return RestReply::json(m.badgeJson(m.badges[id]), 201);
    });

    r.add("POST", "/admin/users/{}/force-logout", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        ServiceUser& u = targetUser(m, q.params[0]);
        // FORCE_LOGOUT is emitted before signOutEverywhere closes the user's connections.
        ctx.emitTo({u.id}, "FORCE_LOGOUT", Json::object());
        signOutEverywhere(ctx, u.id);
        return RestReply::none();
    });

    r.add("POST", "/admin/users/{}/ban", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        ServiceUser& u = targetUser(m, q.params[0]);
        // An admin cannot ban their own account.
        if (u.id == q.userId) throw ServiceError(400, "cannot_ban_self");
        const std::optional<QString> reason = body::optText(q.body, "reason");
        u.banned = true;
        // A ban with no reason also clears any earlier reason.
        u.bannedReason = reason;
        Json data = Json::object();
        // The event carries a reason only when one was given.
        if (reason) data["reason"] = json::toStd(*reason);
        ctx.emitTo({u.id}, "BANNED", data);
        signOutEverywhere(ctx, u.id);
        return RestReply::none();
    });

    r.add("POST", "/admin/users/{}/unban", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        ServiceUser& u = targetUser(m, q.params[0]);
        // Unbanning clears the flag and the reason but sends no event and restores no sessions or
        // devices, so the user must sign in again.
        u.banned = false;
        u.bannedReason.reset();
        return RestReply::none();
    });

    r.add("PATCH", "/admin/users/{}/premium", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        ServiceUser& u = targetUser(m, q.params[0]);
        u.isPremium = body::flag(q.body, "isPremium");
        profileChanged(u.id);
        return RestReply::none();
    });

    r.add("PATCH", "/admin/users/{}/role", A::SignedIn, [&, requireAdmin, profileChanged](RestRequest& q) {
        requireAdmin(q);
        ServiceUser& u = targetUser(m, q.params[0]);
        const QString role = body::text(q.body, "role");
        // Only ADMIN and USER are accepted. Unlike ban, there is no check here against changing
        // one's own role.
        if (role != QLatin1String("ADMIN") && role != QLatin1String("USER")) throw ServiceError(400, "invalid_role");
        u.role = role;
        profileChanged(u.id);
        return RestReply::none();
    });
}
