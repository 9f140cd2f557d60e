#pragma once
// A role of a server. Its permissions are a bit field of unbounded width, held exactly.

#include "core/json.h"
#include "models/permissions.h"

#include <QString>

#include <cstdint>

struct ServerRole {
    QString id;
    QString name;
    std::int64_t color = 0;  // signed 32-bit ARGB, see dbIntToColor
    Permissions permissions = 0;

    // "serverId" is required and type-checked, "position" and "mentionable" type-checked when present; none is
    // kept. "permissions" never fails the read: any value that is not an integer in text form counts as 0.
    static ServerRole fromJson(const Json& value);
};

// An integer of any size in decimal digits with an optional sign; none for anything else (spaces included).
std::optional<Permissions> parsePermissions(const QString& text);
