/*
 * Adapts PersistentIdentityKeyStore to the library's identity-store callback table. table() fills
 * a struct of C callbacks whose user data is this store. Each callback recovers the store, runs
 * its body through the store's guard and answers in the library's integer codes. Peer keys are
 * compared and stored as base64 texts in the loaded blob map, one entry per address, and are
 * written through the blob's set.
 */
#include "crypto/persistent_identity_key_store.h"

#include "core/async.h"
#include "core/storage_keys.h"
#include "crypto/store_entries.h"

namespace {
PersistentIdentityKeyStore& identityStore(void* userData) {
    return *static_cast<PersistentIdentityKeyStore*>(userData);
}

// A null pointer from the library becomes none, which saveIdentity ignores and isTrustedIdentity
// accepts. Otherwise the bytes are copied, so the library may free its buffer after the call.
std::optional<QByteArray> keyOf(const uint8_t* data, size_t len) {
    if (!data) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(len));
}
}  // namespace

PersistentIdentityKeyStore::PersistentIdentityKeyStore(SecureStoreRef store,
                                                       SigRef<ratchet_identity_key_pair> identityKeyPair,
                                                       uint32_t registrationId)
    : _pair(std::move(identityKeyPair)),
      _registrationId(registrationId),
      _kv(storage_keys::signalKvIdentityStore, std::move(store)) {}

QString PersistentIdentityKeyStore::entryKey(const signal_protocol_address* address) {
    return store_entries::addressKey("identity", address);
}

// Compares encoded texts, not raw bytes. E.g. with text A stored and a key encoding to B, replaced
// is true, B is written and true is returned. The same key again writes nothing and returns false.
// A first key for the address is written and false is returned.
bool PersistentIdentityKeyStore::saveIdentity(const signal_protocol_address* address,
                                              const std::optional<QByteArray>& key) {
    if (!key) return false;
    const QString entry = entryKey(address);
    const auto& map = _kv.loaded();
    auto it = map.find(entry);
    const std::optional<QString> before = it == map.end() ? std::nullopt : std::optional<QString>(it->second);
    const QString now = store_entries::encode(*key);
    const bool replaced = before && *before != now;
    if (!before || replaced) _kv.set(entry, now);
    return replaced;
}

bool PersistentIdentityKeyStore::isTrustedIdentity(const signal_protocol_address* address,
                                                   const std::optional<QByteArray>& key) const {
    if (!key) return true;
    const auto& map = _kv.loaded();
    auto it = map.find(entryKey(address));
    // An address with no entry accepts any key. Once an entry exists, only a key whose base64 text
    // is identical is trusted.
    return it == map.end() || it->second == store_entries::encode(*key);
}

signal_protocol_identity_key_store PersistentIdentityKeyStore::table() {
    signal_protocol_identity_key_store t{};
    // Serialises the public key, then the private one, into fresh library buffers. A failure on
    // the public key returns its negative code before the private key is touched.
    t.get_identity_key_pair = [](signal_buffer** pub, signal_buffer** priv, void* ud) {
        auto& s = identityStore(ud);
        return s.guard.run([&] {
            const int rc = ec_public_key_serialize(pub, ratchet_identity_key_pair_get_public(s._pair.get()));
            if (rc < 0) return rc;
            return ec_private_key_serialize(priv, ratchet_identity_key_pair_get_private(s._pair.get()));
        });
    };
    // Only reads a field set at construction, so it runs without the guard.
    t.get_local_registration_id = [](void* ud, uint32_t* id) {
        *id = identityStore(ud)._registrationId;
        return 0;
    };
    t.save_identity = [](const signal_protocol_address* a, uint8_t* key, size_t len, void* ud) {
        auto& s = identityStore(ud);
        return s.guard.run([&] {
            // The replaced flag is dropped: the body answers 0 whatever saveIdentity returns.
            s.saveIdentity(a, keyOf(key, len));
            return 0;
        });
    };
    t.is_trusted_identity = [](const signal_protocol_address* a, uint8_t* key, size_t len, void* ud) {
        auto& s = identityStore(ud);
        return s.guard.run([&] { return s.isTrustedIdentity(a, keyOf(key, len)) ? 1 : 0; });
    };
    // Every callback casts user_data back to this store, so the table must not be used after the
    // store is destroyed.
    t.user_data = this;
    return t;
}
