#include "models/server_role.h"

std::optional<Permissions> parsePermissions(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return std::nullopt;
    // Eighteen digits at a time fit a 64-bit word, which keeps long texts cheap.
    Permissions value = 0;
    std::uint64_t chunk = 0, scale = 1;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        chunk = chunk * 10 + std::uint64_t(c - u'0');
        scale *= 10;
        if (scale == 1000000000000000000ull) {
            value = value * scale + chunk;
            chunk = 0;
            scale = 1;
        }
    }
    if (scale > 1) value = value * scale + chunk;
    if (negative) value = -value;
    return value;
}

namespace {
Permissions readPermissions(const Json& o) {
    const Json* v = json::find(o, "permissions");
    if (!v) return 0;
    if (v->is_string()) return parsePermissions(json::toQString(v->get_ref<const std::string&>())).value_or(0);
    if (auto digits = json::integerDigits(*v)) return parsePermissions(QString::fromStdString(*digits)).value_or(0);
    // A real, a boolean, an object or a list has no integer text form.
    return 0;
}
}  // namespace

ServerRole ServerRole::fromJson(const Json& value) {
    const Json& o = json::requireObject(value, "role");
    ServerRole r{
        .id = json::requireString(o, "id"),
        .name = json::requireString(o, "name"),
        .color = json::optInt(o, "color").value_or(0),
        .permissions = readPermissions(o),
    };
    json::requireString(o, "serverId");
    json::optInt(o, "position");
    json::optBool(o, "mentionable");
    return r;
}
