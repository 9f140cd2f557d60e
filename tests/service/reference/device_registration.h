#pragma once
// A device's registration as sign-in and registration carry it: checked field by field, then filed as a device of
// the account (an already registered identity key of the same account keeps its device id and gets the new keys).

#include "core/json.h"

#include <QString>

struct ServiceContext;
struct ServiceDevice;

namespace device_registration {

// Throws ServiceError 400 naming the first malformed field; changes nothing then.
void validate(const Json& payload);
ServiceDevice& registerFor(ServiceContext& ctx, const QString& userId, const Json& payload);

}  // namespace device_registration
