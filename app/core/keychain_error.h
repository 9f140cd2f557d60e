#pragma once
// The secure store needs the system keychain and none is reachable (or the platform has none): nothing of the store
// can be read or written until there is one. The screens tell the user so in their own words.

#include "core/errors.h"

class KeychainUnavailable : public StorageError {
    using StorageError::StorageError;
};
