/*
 * Checks a device payload and files it as a device of a user in the model. validate must run
 * first, because registerFor reads the same fields again without checking ranges or key sizes.
 * Each key is checked by decoding its base64 and comparing the byte count, while the stored fields
 * keep the original base64 text.
 */
#include "device_registration.h"

#include "core/codec.h"
#include "rest_router.h"
#include "service_context.h"

namespace device_registration {
namespace {

// For example, a 33-byte key encodes to 44 base64 characters. A string that fails to decode, or
// decodes to another length, throws with the field name in the message.
void requireKey(const Json& obj, const char* key, int bytes) {
    const QString text = json::requireString(obj, key);
    const auto decoded = codec::fromBase64(text.toLatin1());
    if (!decoded || decoded->size() != bytes)
        throw ServiceError(400, "invalid_device",
                           QStringLiteral("%1 must be base64 of %2 bytes").arg(QLatin1String(key)).arg(bytes));
}

}  // namespace

void validate(const Json& payload) {
    if (!payload.is_object()) throw ServiceError(400, "invalid_device", QStringLiteral("device must be an object"));
    json::requireString(payload, "name");
    json::requireString(payload, "platform");
    const std::int64_t registrationId = json::requireInt(payload, "registrationId");
    if (registrationId < 1 || registrationId > 16380)
        throw ServiceError(400, "invalid_device", QStringLiteral("registrationId out of range"));
    requireKey(payload, "identityKeyPublic", 33);
    json::requireInt(payload, "signedPreKeyId");
    requireKey(payload, "signedPreKeyPublic", 33);
    requireKey(payload, "signedPreKeySignature", 64);
    // Each one-time prekey needs an integer keyId and a 33-byte key. An empty array passes.
    for (const Json& k : json::requireArray(payload, "oneTimePreKeys")) {
        json::requireInt(k, "keyId");
        requireKey(k, "publicKey", 33);
    }
}

ServiceDevice& registerFor(ServiceContext& ctx, const QString& userId, const Json& payload) {
    ServiceModel& m = ctx.model;
    const QString identity = json::requireString(payload, "identityKeyPublic");
    ServiceDevice* device = nullptr;
    // A live device of this user with the same identity key is reused, and if several match, the
    // last one iterated wins. A revoked device is never reused, so registering again after
    // revocation creates a new device.
    for (auto& [id, d] : m.devices)
        if (d.userId == userId && !d.revokedAtMicros && d.identityKeyPublic == identity) device = &d;
    if (!device) {
        const QString id = m.newId("d");
        device = &m.devices[id];
        device->id = id;
        device->userId = userId;
        device->createdAtMicros = m.nowMicros();
        device->identityKeyPublic = identity;
    }
    // Name, platform, registration id and signed prekey are overwritten on every registration.
    device->name = json::requireString(payload, "name");
    device->platform = json::requireString(payload, "platform");
    device->registrationId = json::requireInt(payload, "registrationId");
    device->signedPreKeyId = json::requireInt(payload, "signedPreKeyId");
    device->signedPreKeyPublic = json::requireString(payload, "signedPreKeyPublic");
    device->signedPreKeySignature = json::requireString(payload, "signedPreKeySignature");
    // One-time prekeys are appended rather than replaced, so registering the same device again
    // adds to its pool. Only keyId and publicKey are kept.
    for (const Json& k : json::requireArray(payload, "oneTimePreKeys"))
        device->oneTimePreKeys.push_back(Json{{"keyId", k["keyId"]}, {"publicKey", k["publicKey"]}});
    return *device;
}

}  // namespace device_registration
