#pragma once
// Profile fields a patch may change: texts or null, and signed 32-bit colours or null.

#include "core/json.h"

#include <initializer_list>

struct ServiceUser;

// Applies the keys of `allowed` that `patch` holds; checks them all before changing any (ServiceError 400).
void applyProfilePatch(ServiceUser& u, const Json& patch, std::initializer_list<const char*> allowed);
