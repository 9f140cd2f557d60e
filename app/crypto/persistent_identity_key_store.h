#pragma once
// The library's identity store: this device's identity key pair and registration id (kept from "signal_identity",
// not in the blob), and the identity keys of peer devices in the blob "signal_kv_identity_store", one entry
// "identity:" + address name + ":" + device number each. Trust on first use: the first key seen for an address is
// trusted and kept, any other key for it later is not.

#include "crypto/blob_kv.h"
#include "crypto/callback_guard.h"
#include "crypto/signal_ref.h"

extern "C" {
#include <signal_protocol.h>
}

#include <QByteArray>

class PersistentIdentityKeyStore {
public:
    PersistentIdentityKeyStore(SecureStoreRef store, SigRef<ratchet_identity_key_pair> identityKeyPair,
                               uint32_t registrationId);

    ratchet_identity_key_pair* getIdentityKeyPair() const { return _pair.get(); }
    uint32_t getLocalRegistrationId() const { return _registrationId; }
    // Without a key: false and nothing written. Otherwise writes the key and tells whether it replaced a different
    // one.
    bool saveIdentity(const signal_protocol_address* address, const std::optional<QByteArray>& key);
    // True when nothing is stored for the address or no key is given; otherwise whether the key is the stored one.
    bool isTrustedIdentity(const signal_protocol_address* address, const std::optional<QByteArray>& key) const;

    static QString entryKey(const signal_protocol_address* address);

    signal_protocol_identity_key_store table();
    BlobKv& kv() { return _kv; }
    CallbackGuard guard;

private:
    SigRef<ratchet_identity_key_pair> _pair;
    uint32_t _registrationId;
    BlobKv _kv;
};
