/*
 * Registers the REST routes for the signed-in user's own profile, other users' public profiles,
 * avatar upload and file download, theme tokens, saved themes, badges and device push tokens.
 * Every handler captures the context and its model by reference, so all of them read and change
 * the same in-memory state. Profile edits go through applyProfilePatch, which checks every allowed
 * field before writing any of them. After a change, a PROFILE_UPDATE event goes to the user's
 * watchers. An uploaded avatar is stored in the model's files and served back by the public GET
 * /files/{} route.
 */
#include "multipart_upload.h"
#include "profile_patch.h"
#include "rest_router.h"
#include "service_context.h"
#include "service_routes.h"

#include <climits>
#include <cstring>

namespace {

// Keys whose values must be text or null.
const char* const kTextFields[] = {"displayName", "pronouns",  "bio",        "customStatus",
                                   "statusEmoji", "avatarUrl", "avatarEmoji"};
// Keys whose values must be integers in the signed 32-bit range, or null.
const char* const kColourFields[] = {"avatarColor", "bannerColor", "bannerGradientEnd", "nameColor"};

// Adds fields that only the user sees about themself: the friend-request policy and whether a TOTP
// secret is set. GET /users/{} returns the plain userJson without them.
Json ownUserJson(const ServiceModel& m, const ServiceUser& u) {
    Json out = m.userJson(u);
    out["friendRequestPolicy"] = json::toStd(u.friendRequestPolicy);
    out["totpEnabled"] = !u.totpSecret.isEmpty();
    return out;
}

}  // namespace

// Runs two passes: every check first, then every write. A bad field therefore throws a 400 before
// anything changes. Keys outside `allowed`, or outside the two lists, are ignored.
void applyProfilePatch(ServiceUser& u, const Json& patch, std::initializer_list<const char*> allowed) {
    // Compares with strcmp because `allowed` holds C strings, and equal text need not share a
    // pointer.
    auto isAllowed = [&](const char* key) {
        for (const char* a : allowed)
            if (std::strcmp(a, key) == 0) return true;
        return false;
    };
    for (const char* key : kTextFields)
        if (isAllowed(key) && patch.contains(key) && !patch[key].is_null() && !patch[key].is_string())
            throw ServiceError(400, "invalid_body",
                               QStringLiteral("%1 must be a text or null").arg(QLatin1String(key)));
    for (const char* key : kColourFields) {
        if (!isAllowed(key) || !patch.contains(key) || patch[key].is_null()) continue;
        const Json& v = patch[key];
        // Example: -1 passes. 4294967295 is an integer but is above INT32_MAX, so it fails.
        const bool ok =
            v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX;
        if (!ok)
            throw ServiceError(400, "invalid_body",
                               QStringLiteral("%1 must be a 32-bit colour or null").arg(QLatin1String(key)));
    }
    for (const char* key : kTextFields)
        if (isAllowed(key) && patch.contains(key)) u.profile[key] = patch[key];
    for (const char* key : kColourFields)
        if (isAllowed(key) && patch.contains(key)) u.profile[key] = patch[key];
}

// The handlers keep references to ctx and its model, so both must outlive the router.
void addUserRoutes(RestRouter& r, ServiceContext& ctx) {
    using A = RestRouter::Access;
    ServiceModel& m = ctx.model;

    r.add("GET", "/users/me", A::SignedIn,
          [&](RestRequest& q) { return RestReply::json(ownUserJson(m, ctx.userOf(q.userId))); });

    r.add("PATCH", "/users/me", A::SignedIn, [&](RestRequest& q) {
        ServiceUser& u = ctx.userOf(q.userId);
        // The policy is checked before the patch and assigned only after it succeeds, so a
        // rejected request changes neither.
        std::optional<QString> policy = body::optText(q.body, "friendRequestPolicy");
        if (policy && *policy != QLatin1String("everyone") && *policy != QLatin1String("friends_of_friends") &&
            *policy != QLatin1String("nobody"))
            throw ServiceError(400, "invalid_body", QStringLiteral("unknown friendRequestPolicy"));
        applyProfilePatch(u, q.body,
                          {"displayName", "pronouns", "bio", "customStatus", "statusEmoji", "avatarUrl", "avatarEmoji",
                           "avatarColor", "bannerColor", "bannerGradientEnd", "nameColor"});
        if (policy) u.friendRequestPolicy = *policy;
        // The event carries only the user id, not the new profile.
        ctx.emitTo(m.watchersOf(u.id), "PROFILE_UPDATE", Json{{"userId", json::toStd(u.id)}});
        return RestReply::none();
    });

    r.add("GET", "/users/{}", A::SignedIn, [&](RestRequest& q) {
        // An unknown id gives a 404. Otherwise the reply is the public view, without the policy or
        // TOTP flag.
        const ServiceUser* u = m.user(q.params[0]);
        if (!u) throw ServiceError(404, "user_not_found");
        return RestReply::json(m.userJson(*u));
    });

    r.add("POST", "/users/me/avatar", A::SignedIn, [&](RestRequest& q) {
        auto up = parseMultipartUpload(q.contentType, q.rawBody, "avatar");
        if (!up) throw ServiceError(400, "invalid_upload", QStringLiteral("expected a file part \"avatar\""));
        const QString id = m.newId("f");
        m.files[id] = ServiceFile{up->bytes, up->contentType};
        ServiceUser& u = ctx.userOf(q.userId);
        // The avatar URL is absolute: ctx.origin, then /api/files/, then the new id. It points at
        // the GET /files/{} route below.
        u.profile["avatarUrl"] = json::toStd(ctx.origin + QStringLiteral("/api/files/") + id);
        ctx.emitTo(m.watchersOf(u.id), "PROFILE_UPDATE", Json{{"userId", json::toStd(u.id)}});
        return RestReply::json(ownUserJson(m, u));
    });

    // Public access, so a stored file can be fetched without signing in.
    r.add("GET", "/files/{}", A::Public, [&](RestRequest& q) {
        auto it = m.files.find(q.params[0]);
        if (it == m.files.end()) throw ServiceError(404, "not_found");
        return RestReply::bytes(it->second.bytes, it->second.contentType);
    });

    r.add("GET", "/users/me/theme", A::SignedIn, [&](RestRequest& q) {
        return RestReply::json(Json{{"tokens", ctx.userOf(q.userId).themeTokens}});
    });

    r.add("PATCH", "/users/me/theme", A::SignedIn, [&](RestRequest& q) {
        // Replaces the stored tokens whole; nothing is merged.
        ctx.userOf(q.userId).themeTokens = json::requireObjectAt(q.body, "tokens");
        return RestReply::none();
    });

    r.add("POST", "/themes", A::SignedIn, [&](RestRequest& q) {
        // The new theme belongs to the caller. The reply is 201 with its new id.
        ServiceTheme t{m.newId("t"), q.userId, body::text(q.body, "name"), json::requireObjectAt(q.body, "tokens")};
        const QString id = t.id;
        m.themes[id] = std::move(t);
        return RestReply::json(Json{{"id", json::toStd(id)}}, 201);
    });

    r.add("GET", "/themes", A::SignedIn, [&](RestRequest& q) {
        Json out = Json::array();
        // Lists only the caller's themes, in the model's map order.
        for (auto& [id, t] : m.themes)
            if (t.userId == q.userId)
                out.push_back(Json{{"id", json::toStd(id)}, {"name", json::toStd(t.name)}, {"tokens", t.tokens}});
        return RestReply::json(out);
    });

    r.add("GET", "/badges", A::SignedIn, [&](RestRequest&) {
        Json out = Json::array();
        // Returns every badge in the model, not only the caller's.
        for (auto& [id, b] : m.badges) out.push_back(m.badgeJson(b));
        return RestReply::json(out);
    });

    r.add("PATCH", "/devices/me/fcm-token", A::SignedIn, [&](RestRequest& q) {
        const QString token = body::text(q.body, "token");
        // If the device is not found, nothing is stored and the reply is still empty.
        if (ServiceDevice* d = m.device(q.deviceId)) d->pushToken = token;
        return RestReply::none();
    });
}
