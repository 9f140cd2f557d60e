/*
 * Reads one badge from JSON. Every key is required, and a missing or mistyped one fails the read.
 */
#include "models/badge.h"

Badge Badge::fromJson(const Json& value) {
    const Json& o = json::requireObject(value, "badge");
    Badge b{
        .id = json::requireString(o, "id"),
        .name = json::requireString(o, "name"),
        .description = json::requireString(o, "description"),
        .icon = json::requireString(o, "icon"),
        .color = json::requireInt(o, "color"),
    };
    // The value is not kept; the call stays so that a badge without a "key" text fails like any
    // other incomplete badge.
    json::requireString(o, "key");
    return b;
}
