#pragma once
// Reading the key bundle of one device as the service hands it out (the reply body of the key-bundle request).

#include "core/json.h"
#include "crypto/signal_ref.h"

#include <cstdint>

namespace key_bundle {

// The bundle as a library bundle for `deviceNumber`. Every required key must be there with its type; keys must be
// serialised Curve25519 points; the signature must be 64 bytes (the library reads a short one out of bounds).
// Throws JsonError for a body that is not such a bundle, SignalError when the library refuses it.
SigRef<session_pre_key_bundle> read(const Json& body, std::int32_t deviceNumber, signal_context* ctx);

}  // namespace key_bundle
