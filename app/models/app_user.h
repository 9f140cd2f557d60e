#pragma once
// A user as the service reports it.

#include "core/json.h"
#include "models/badge.h"
#include "models/presence_status.h"
#include "models/required.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class AppUser {
public:
    // Every field by name, in field order, for building a user in the client (the profile editor's preview):
    //   AppUser({.id = ..., .username = ..., .tag = ..., .displayName = std::nullopt, ...})
    // Fields without a default must be named; the optional ones may be given as std::nullopt.
    struct Fields {
        Required<QString> id;
        Required<QString> username;
        Required<QString> tag;
        Required<std::optional<QString>> displayName;
        std::optional<QString> pronouns = std::nullopt;
        Required<std::optional<QString>> avatarUrl;
        Required<std::optional<QString>> avatarEmoji;
        Required<std::optional<std::int64_t>> avatarColor;
        std::optional<std::int64_t> bannerColor = std::nullopt;
        std::optional<std::int64_t> bannerGradientEnd = std::nullopt;
        std::optional<QString> bio = std::nullopt;
        Required<std::optional<QString>> customStatus;
        Required<std::optional<QString>> statusEmoji;
        QString role = QStringLiteral("USER");
        bool isPremium = false;
        Required<std::optional<std::int64_t>> nameColor;
        std::optional<QDateTime> createdAt = std::nullopt;
        Required<std::vector<Badge>> badges;
        Required<PresenceStatus> status;
        bool banned = false;
    };

    explicit AppUser(Fields fields);

    // Fails with JsonError on a missing or mistyped key, a bad badge included. "totpEnabled" is type-checked and
    // dropped. A "createdAt" text that is not an ISO 8601 date and time gives none.
    static AppUser fromJson(const Json& value);

    QString id;
    QString username;
    QString tag;  // four digits
    std::optional<QString> displayName;
    std::optional<QString> pronouns;
    std::optional<QString> avatarUrl;
    std::optional<QString> avatarEmoji;
    // Colours: signed 32-bit ARGB, see dbIntToColor.
    std::optional<std::int64_t> avatarColor;
    std::optional<std::int64_t> bannerColor;
    std::optional<std::int64_t> bannerGradientEnd;
    std::optional<QString> bio;
    std::optional<QString> customStatus;
    std::optional<QString> statusEmoji;
    QString role;  // "USER" or "ADMIN"
    bool isPremium;
    std::optional<std::int64_t> nameColor;
    std::optional<QDateTime> createdAt;
    std::vector<Badge> badges;
    PresenceStatus status;
    bool banned;

    // The display name when set and not empty, else the user name.
    QString shownName() const;
    // "name#1234".
    QString handle() const;
    bool isAdmin() const { return role == u"ADMIN"; }
};

// An ISO 8601 date and time as the service writes it ("2024-01-02T03:04:05.678Z", with an offset, or without a zone
// for local time); none when the text is not one.
std::optional<QDateTime> parseIsoDateTime(const QString& text);
