/*
 * Registers the endpoints for sign-up, sign-in, token refresh, sign-out and two-factor
 * authentication. Register and login validate the device payload, file the device through
 * device_registration, and reply with a fresh pair of access and refresh tokens. The model keeps
 * each token only under its SHA-256 key, with an expiry taken from the configured TTLs. Refresh
 * rotates tokens: the presented refresh token is erased and a new pair is issued, provided the
 * device is not revoked and the user is not banned. Two-factor enrolment takes two steps: setup
 * stores a pending secret, and enable promotes it only after a valid code.
 */
#include "device_registration.h"
#include "rest_router.h"
#include "service_context.h"
#include "service_routes.h"
#include "totp.h"

#include <QUrl>

namespace {

// Microseconds per second. Model times are in microseconds, while TTLs and lockouts are configured
// in seconds.
constexpr std::int64_t kMicros = 1'000'000;

struct IssuedTokens {
    QString access;
    QString refresh;
};

// The raw tokens are returned only to the caller. The maps key them by tokenKey, so a later lookup
// hashes the presented token again. For example, with accessTokenTtlSeconds set to 900 the access
// token expires at now + 900,000,000 microseconds.
IssuedTokens issueTokens(ServiceContext& ctx, const QString& userId, const QString& deviceId) {
    ServiceModel& m = ctx.model;
    IssuedTokens t{credentials::randomToken(), credentials::randomToken()};
    const std::int64_t now = m.nowMicros();
    m.accessTokens[credentials::tokenKey(t.access)] =
        ServiceSession{userId, deviceId, now + ctx.options.accessTokenTtlSeconds * kMicros};
    m.refreshTokens[credentials::tokenKey(t.refresh)] =
        ServiceSession{userId, deviceId, now + ctx.options.refreshTokenTtlSeconds * kMicros};
    return t;
}

// withDeviceId adds a top-level deviceId, which login sets and register does not. The nested
// device object carries the id either way.
Json signedInReply(ServiceContext& ctx, const ServiceUser& u, const ServiceDevice& d, bool withDeviceId) {
    const IssuedTokens t = issueTokens(ctx, u.id, d.id);
    Json out{{"user", ctx.model.userJson(u)},
             {"accessToken", json::toStd(t.access)},
             {"refreshToken", json::toStd(t.refresh)}};
    if (withDeviceId) out["deviceId"] = json::toStd(d.id);
    out["device"] = Json{{"id", json::toStd(d.id)}};
    return out;
}

// Length is counted in UTF-16 code units. For example, " al" fails for its leading blank, "a" for
// its length, and "al#1" for the '#' that separates username from tag.
void checkUsername(const QString& name) {
    if (name.size() < 2 || name.size() > 32 || name.trimmed() != name || name.contains(QLatin1Char('#')))
        throw ServiceError(400, "invalid_username", QStringLiteral("2 to 32 characters, no '#', no outer blanks"));
}

// Ends the device's sessions; the device is revoked, since a signed-out client discards its keys. The id is a copy:
// the caller's may live in one of the token entries removed here.
void endDevice(ServiceContext& ctx, const QString deviceId) {
    ServiceModel& m = ctx.model;
    // Both maps are scanned in full, because sessions are keyed by token digest rather than by
    // device.
    std::erase_if(m.accessTokens, [&](const auto& e) { return e.second.deviceId == deviceId; });
    std::erase_if(m.refreshTokens, [&](const auto& e) { return e.second.deviceId == deviceId; });
    // A missing device is skipped. A device that is already revoked gets a new timestamp.
    if (ServiceDevice* d = m.device(deviceId)) d->revokedAtMicros = m.nowMicros();
}

// Model time truncated to whole seconds, the unit the TOTP check takes.
std::int64_t unixSeconds(const ServiceContext& ctx) {
    return ctx.model.nowMicros() / kMicros;
}

}  // namespace

void addAuthRoutes(RestRouter& r, ServiceContext& ctx) {
    using A = RestRouter::Access;
    ServiceModel& m = ctx.model;

    r.add("POST", "/auth/register", A::Public, [&](RestRequest& q) {
        const QString username = body::text(q.body, "username");
        const QString password = body::text(q.body, "password");
        const Json& device = json::requireObjectAt(q.body, "device");
        checkUsername(username);
        if (password.size() < 8) throw ServiceError(400, "weak_password", QStringLiteral("at least 8 characters"));
        device_registration::validate(device);
        // freeTag picks a tag not yet used with this username. If none is left, registration is
        // refused with 409.
        const std::optional<QString> tag = m.freeTag(username);
        if (!tag) throw ServiceError(409, "username_taken");
        const QString id = m.newId("u");
        ServiceUser& u = m.users[id];
        u.id = id;
        u.username = username;
        u.tag = *tag;
        u.password = credentials::hashPassword(password);
        u.createdAtMicros = m.nowMicros();
        // Every listed profile key is present and set to null until the user sets it.
        for (const char* key : {"displayName", "pronouns", "avatarUrl", "avatarEmoji", "avatarColor", "bannerColor",
                                "bannerGradientEnd", "bio", "customStatus", "statusEmoji", "nameColor"})
            u.profile[key] = nullptr;
        // Usernames listed in the options become ADMIN at registration. Other users keep whatever
        // role ServiceUser starts with.
        if (ctx.options.adminUsernames.contains(username)) u.role = QStringLiteral("ADMIN");
        const ServiceDevice& d = device_registration::registerFor(ctx, id, device);
        return RestReply::json(signedInReply(ctx, u, d, false), 201);
    });

    r.add("POST", "/auth/login", A::Public, [&](RestRequest& q) {
        const QString username = body::text(q.body, "username");
        const QString tag = body::text(q.body, "tag");
        const QString password = body::text(q.body, "password");
        const std::optional<QString> code = body::optText(q.body, "totpCode");
        const Json& device = json::requireObjectAt(q.body, "device");
        // The device payload is checked before the account is looked up, so a malformed device
        // gives 400 even when the credentials are wrong.
        device_registration::validate(device);
        ServiceUser* u = m.userByHandle(username, tag);
        // An unknown handle and a wrong password return the same 401 code.
        if (!u) throw ServiceError(401, "invalid_credentials");
        const std::int64_t now = m.nowMicros();
        if (u->lockedUntilMicros > now) {
            // The remaining lock time is rounded up to whole seconds. For example, 1,500,000
            // microseconds left gives 2.
            const std::int64_t left = (u->lockedUntilMicros - now + kMicros - 1) / kMicros;
            throw ServiceError(429, "account_locked", std::nullopt, Json{{"retryAfterSeconds", left}});
        }
        // Counts the failure and returns the error for the caller to throw. Reaching
        // maxFailedLogins resets the counter and locks the account for lockoutSeconds; for
        // example, with a limit of 5, the fifth wrong attempt locks it.
        auto failed = [&](const char* codeText) {
            if (++u->failedLogins >= ctx.options.maxFailedLogins) {
                u->failedLogins = 0;
                u->lockedUntilMicros = now + ctx.options.lockoutSeconds * kMicros;
            }
            return ServiceError(401, codeText);
        };
        if (!credentials::verifyPassword(password, u->password)) throw failed("invalid_credentials");
        // The ban is checked only after the password matches, so the ban reason is revealed only
        // to someone who knows the password.
        if (u->banned) throw ServiceError(403, "banned", u->bannedReason);
        if (!u->totpSecret.isEmpty()) {
            // A missing or empty code does not count as a failed attempt, but a wrong code does.
            if (!code || code->isEmpty()) throw ServiceError(401, "totp_required");
            if (!totp::verify(u->totpSecret, *code, unixSeconds(ctx))) throw failed("invalid_totp");
        }
        // Success resets the counter. An expired lock leaves lockedUntilMicros in the past, where
        // the check above ignores it.
        u->failedLogins = 0;
        const ServiceDevice& d = device_registration::registerFor(ctx, u->id, device);
        return RestReply::json(signedInReply(ctx, *u, d, true));
    });

    r.add("POST", "/auth/refresh", A::Public, [&](RestRequest& q) {
        const QString token = body::text(q.body, "refreshToken");
        auto it = m.refreshTokens.find(credentials::tokenKey(token));
        // A token whose expiry equals the current time is already refused.
        if (it == m.refreshTokens.end() || it->second.expiresAtMicros <= m.nowMicros())
            throw ServiceError(401, "invalid_refresh_token");
        // The session is copied because erase invalidates the iterator.
        const ServiceSession s = it->second;
        m.refreshTokens.erase(it);  // every refresh token works once
        const ServiceDevice* d = m.device(s.deviceId);
        const ServiceUser* u = m.user(s.userId);
        // The token has already been erased at this point, so a refused refresh cannot be retried
        // with the same token.
        if (!d || d->revokedAtMicros || !u || u->banned) throw ServiceError(401, "invalid_refresh_token");
        const IssuedTokens t = issueTokens(ctx, s.userId, s.deviceId);
        return RestReply::json(Json{{"accessToken", json::toStd(t.access)}, {"refreshToken", json::toStd(t.refresh)}});
    });

    r.add("POST", "/auth/logout", A::Public, [&](RestRequest& q) {
        const QString token = body::text(q.body, "refreshToken");
        auto it = m.refreshTokens.find(credentials::tokenKey(token));
        // An unknown or already used token is ignored and still gets an empty reply, and expiry is
        // not checked. A known token ends every session of its device, not just this pair.
        if (it != m.refreshTokens.end()) endDevice(ctx, it->second.deviceId);
        return RestReply::none();
    });

    r.add("POST", "/auth/2fa/setup", A::SignedIn, [&](RestRequest& q) {
        ServiceUser& u = ctx.userOf(q.userId);
        // Setup works only while TOTP is off. Calling it again replaces the pending secret.
        if (!u.totpSecret.isEmpty()) throw ServiceError(409, "totp_already_enabled");
        // Twenty random bytes, shown base32-encoded in both the secret field and the otpauth URL.
        u.pendingTotpSecret = credentials::randomBytes(20);
        const QString secret = totp::toBase32(u.pendingTotpSecret);
        // The label username#tag is percent-encoded, so the '#' does not start a URL fragment.
        const QString label = QString::fromLatin1(QUrl::toPercentEncoding(u.username + QLatin1Char('#') + u.tag));
        const QString url =
            QStringLiteral("otpauth://totp/QALMORA:%1?secret=%2&issuer=QALMORA&algorithm=SHA1&digits=6&period=30")
                .arg(label, secret);
        return RestReply::json(Json{{"secret", json::toStd(secret)}, {"otpauthUrl", json::toStd(url)}});
    });

    r.add("POST", "/auth/2fa/enable", A::SignedIn, [&](RestRequest& q) {
        ServiceUser& u = ctx.userOf(q.userId);
        const QString code = body::text(q.body, "code");
        if (u.pendingTotpSecret.isEmpty()) throw ServiceError(400, "totp_not_set_up");
        // The code is checked against the pending secret, which becomes active only when the check
        // passes.
        if (!totp::verify(u.pendingTotpSecret, code, unixSeconds(ctx))) throw ServiceError(400, "invalid_totp");
        u.totpSecret = u.pendingTotpSecret;
        u.pendingTotpSecret.clear();
        return RestReply::none();
    });

    r.add("POST", "/auth/2fa/disable", A::SignedIn, [&](RestRequest& q) {
        ServiceUser& u = ctx.userOf(q.userId);
        // Disabling requires the password rather than a code, and it clears both the active and
        // the pending secrets.
        if (!credentials::verifyPassword(body::text(q.body, "password"), u.password))
            throw ServiceError(403, "invalid_password");
        u.totpSecret.clear();
        u.pendingTotpSecret.clear();
        return RestReply::none();
    });
}
