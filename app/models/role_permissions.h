#pragma once
// The named bits of a role's permissions, in the order the role editor lists them. The client grants or refuses
// nothing by them; the service enforces them. Bits 7 and above have no name here: a role saved from the editor keeps
// whatever the service stored there.

#include "models/permissions.h"

#include <QString>

#include <array>
#include <vector>

enum class RolePermission : unsigned {
    MANAGE_CHANNELS = 0,
    MANAGE_ROLES = 1,
    KICK_MEMBERS = 2,
    BAN_MEMBERS = 3,
    MANAGE_MESSAGES = 4,
    MENTION_EVERYONE = 5,
    ADMINISTRATOR = 6,
};

struct RolePermissionEntry {
    RolePermission permission;
    unsigned bit;
    const char* name;  // as the service and the editor name it, such as "MANAGE_CHANNELS"
};

// The seven named bits, in table order.
const std::array<RolePermissionEntry, 7>& rolePermissionTable();

// The named permissions whose bits are set in `value`, in table order. A negative value holds none.
std::vector<RolePermission> rolePermissionsIn(const Permissions& value);

// The value with exactly the bits of `chosen` among the named ones, and every bit from 7 up taken from `loaded`
// (nothing from a negative `loaded`).
Permissions rolePermissionsToSave(const Permissions& loaded, const std::vector<RolePermission>& chosen);
