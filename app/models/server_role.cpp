/*
 * Reads a role from JSON, keeping its permissions as an exact integer whether the service sends
 * them as text or as a JSON number.
 */
#include "models/server_role.h"

std::optional<Permissions> parsePermissions(const QString& text) {
    return Permissions::fromDecimal(text);
}

namespace {
Permissions readPermissions(const Json& o) {
    const Json* v = json::find(o, "permissions");
    // A missing key, like unparseable text, yields 0 rather than failing the role.
    if (!v) return 0;
    if (v->is_string()) return parsePermissions(json::toQString(v->get_ref<const std::string&>())).value_or(0);
    // JSON integers go through their digit text so that no bit is lost however wide the value.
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
