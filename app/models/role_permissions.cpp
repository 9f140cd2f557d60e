/*
 * Translates between a role's permission value and the seven named bits the editor toggles. The
 * table fixes both the bit of each name and the listing order, and both functions walk it.
 */
#include "models/role_permissions.h"

#include <algorithm>

const std::array<RolePermissionEntry, 7>& rolePermissionTable() {
    static const std::array<RolePermissionEntry, 7> table{{
        {RolePermission::MANAGE_CHANNELS, 0, "MANAGE_CHANNELS"},
        {RolePermission::MANAGE_ROLES, 1, "MANAGE_ROLES"},
        {RolePermission::KICK_MEMBERS, 2, "KICK_MEMBERS"},
        {RolePermission::BAN_MEMBERS, 3, "BAN_MEMBERS"},
        {RolePermission::MANAGE_MESSAGES, 4, "MANAGE_MESSAGES"},
        {RolePermission::MENTION_EVERYONE, 5, "MENTION_EVERYONE"},
        {RolePermission::ADMINISTRATOR, 6, "ADMINISTRATOR"},
    }};
    return table;
}

std::vector<RolePermission> rolePermissionsIn(const Permissions& value) {
    std::vector<RolePermission> out;
    // A negative value lists no permissions, so the editor starts with every box clear.
    if (value.isNegative()) return out;
    for (const RolePermissionEntry& e : rolePermissionTable())
        if (value.test(e.bit)) out.push_back(e.permission);
    return out;
}

Permissions rolePermissionsToSave(const Permissions& loaded, const std::vector<RolePermission>& chosen) {
    Permissions out;
    if (!loaded.isNegative()) {
        out = loaded;
        // Named bits are cleared first so an unchecked box drops its bit, while bits 7 and up stay
        // as loaded.
        for (const RolePermissionEntry& e : rolePermissionTable()) out.set(e.bit, false);
    }
    for (const RolePermissionEntry& e : rolePermissionTable())
        if (std::find(chosen.begin(), chosen.end(), e.permission) != chosen.end()) out.set(e.bit);
    return out;
}
