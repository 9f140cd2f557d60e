#pragma once
// A badge of the catalogue, as profiles and member rows show it.

#include "core/json.h"

#include <QString>

#include <cstdint>

struct Badge {
    QString id;
    QString name;
    QString description;
    QString icon;            // an emoji
    std::int64_t color = 0;  // signed 32-bit ARGB, see dbIntToColor

    // Fails with JsonError; "key" is required and type-checked although the client never uses it.
    static Badge fromJson(const Json& value);
};
