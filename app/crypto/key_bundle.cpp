/*
 * Turns the reply body of a key-bundle request into a library pre-key bundle. Each field's type,
 * range and encoding are checked, and public keys are decoded; any bad field raises JsonError
 * naming it. The one-time pre-key is optional.
 */
#include "crypto/key_bundle.h"

#include "core/codec.h"
#include "core/errors.h"
#include "crypto/signal_error.h"

extern "C" {
#include <curve.h>
#include <session_pre_key.h>
}

#include <limits>
#include <string>
#include <string_view>

namespace {

// Accepts 0..4294967295; negatives and larger values are refused rather than wrapped.
uint32_t uint32At(const Json& obj, std::string_view key) {
    const auto v = json::requireInt(obj, key);
    if (v < 0 || v > std::numeric_limits<uint32_t>::max()) throw JsonError(std::string(key) + ": out of range");
    return uint32_t(v);
}

QByteArray base64At(const Json& obj, std::string_view key) {
    auto bytes = codec::fromBase64(json::requireString(obj, key).toLatin1());
    if (!bytes) throw JsonError(std::string(key) + ": not base64");
    return *bytes;
}

// Empty bytes are refused before decoding; a negative result from curve_decode_point also fails.
SigRef<ec_public_key> publicKeyAt(const Json& obj, std::string_view key, signal_context* ctx) {
    const QByteArray bytes = base64At(obj, key);
    SigRef<ec_public_key> out;
    if (bytes.isEmpty() || curve_decode_point(out.out(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                                              size_t(bytes.size()), ctx) < 0)
        throw JsonError(std::string(key) + ": not a Curve25519 public key");
    return out;
}

}  // namespace

SigRef<session_pre_key_bundle> key_bundle::read(const Json& body, std::int32_t deviceNumber, signal_context* ctx) {
    const Json& b = json::requireObject(body, "key bundle");
    auto identity = publicKeyAt(b, "identityKeyPublic", ctx);
    const uint32_t registrationId = uint32At(b, "registrationId");
    const uint32_t signedPreKeyId = uint32At(b, "signedPreKeyId");
    auto signedPreKey = publicKeyAt(b, "signedPreKeyPublic", ctx);
    const QByteArray signature = base64At(b, "signedPreKeySignature");
    // Only the length is checked here; the signature itself is verified when the session builder
    // processes the bundle.
    if (signature.size() != CURVE_SIGNATURE_LEN) throw JsonError("signedPreKeySignature: not 64 bytes");
    // Without "oneTimePreKey", id 0 and an empty key reference go into the bundle.
    uint32_t oneTimeId = 0;
    SigRef<ec_public_key> oneTime;
    if (const Json* o = json::find(b, "oneTimePreKey")) {
        const Json& otk = json::requireObject(*o, "oneTimePreKey");
        oneTimeId = uint32At(otk, "keyId");
        oneTime = publicKeyAt(otk, "publicKey", ctx);
    }
    SigRef<session_pre_key_bundle> bundle;
    SignalError::check(session_pre_key_bundle_create(bundle.out(), registrationId, deviceNumber, oneTimeId,
                                                     oneTime.get(), signedPreKeyId, signedPreKey.get(),
                                                     reinterpret_cast<const uint8_t*>(signature.constData()),
                                                     size_t(signature.size()), identity.get()),
                       "key bundle");
    return bundle;
}
