/*
 * Builds users from the service's JSON and from named Fields, and derives the name and the handle
 * shown for them. fromJson checks the object key by key, fills in defaults for the role and the
 * premium and banned flags, and hands the result to the constructor, which unwraps each Required
 * field. parseIsoDateTime also serves the createdAt read here.
 */
#include "models/app_user.h"

// Required fields are unwrapped with take(); the others are taken over as they are.
AppUser::AppUser(Fields f)
    : id(std::move(f.id).take()),
      username(std::move(f.username).take()),
      tag(std::move(f.tag).take()),
      displayName(std::move(f.displayName).take()),
      pronouns(std::move(f.pronouns)),
      avatarUrl(std::move(f.avatarUrl).take()),
      avatarEmoji(std::move(f.avatarEmoji).take()),
      avatarColor(std::move(f.avatarColor).take()),
      bannerColor(f.bannerColor),
      bannerGradientEnd(f.bannerGradientEnd),
      bio(std::move(f.bio)),
      customStatus(std::move(f.customStatus).take()),
      statusEmoji(std::move(f.statusEmoji).take()),
      role(std::move(f.role)),
      isPremium(f.isPremium),
      nameColor(std::move(f.nameColor).take()),
      createdAt(std::move(f.createdAt)),
      badges(std::move(f.badges).take()),
      status(std::move(f.status).take()),
      banned(f.banned) {}

AppUser AppUser::fromJson(const Json& value) {
    const Json& o = json::requireObject(value, "user");
    // Keys are read in field order. The first missing required key or mistyped value stops the
    // read with its error, so no partly filled user is returned.
    AppUser user({
        .id = json::requireString(o, "id"),
        .username = json::requireString(o, "username"),
        .tag = json::requireString(o, "tag"),
        .displayName = json::optString(o, "displayName"),
        .pronouns = json::optString(o, "pronouns"),
        .avatarUrl = json::optString(o, "avatarUrl"),
        .avatarEmoji = json::optString(o, "avatarEmoji"),
        .avatarColor = json::optInt(o, "avatarColor"),
        .bannerColor = json::optInt(o, "bannerColor"),
        .bannerGradientEnd = json::optInt(o, "bannerGradientEnd"),
        .bio = json::optString(o, "bio"),
        .customStatus = json::optString(o, "customStatus"),
        .statusEmoji = json::optString(o, "statusEmoji"),
        .role = json::optString(o, "role").value_or(QStringLiteral("USER")),
        .isPremium = json::optBool(o, "isPremium").value_or(false),
        .nameColor = json::optInt(o, "nameColor"),
        .createdAt = [&]() -> std::optional<QDateTime> {
            // An absent createdAt and one that cannot be parsed both end as none.
            auto text = json::optString(o, "createdAt");
            return text ? parseIsoDateTime(*text) : std::nullopt;
        }(),
        .badges = json::optObjectList<Badge>(o, "badges", Badge::fromJson),
        .status = presenceStatusFromString(json::optString(o, "status")),
        .banned = json::optBool(o, "banned").value_or(false),
    });
    // The value is not kept; the call stays because a totpEnabled of the wrong type makes the
    // whole user read fail.
    json::optBool(o, "totpEnabled");
    return user;
}

QString AppUser::shownName() const {
    // A display name of "" counts as unset: a user with displayName "" and username "ana" is shown
    // as "ana".
    return displayName && !displayName->isEmpty() ? *displayName : username;
}

QString AppUser::handle() const {
    return username + u'#' + tag;
}

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    // An invalid result becomes none, so callers never get an invalid QDateTime.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t;
}
