#pragma once
// The library's signed pre-key store over the blob "signal_kv_signed_prekey_store". This device has one signed
// pre-key, id 1, never rotated: "signed_prekey:1". Works on the loaded blob (await `kv()._load()` first).

#include "crypto/blob_kv.h"
#include "crypto/callback_guard.h"

extern "C" {
#include <signal_protocol.h>
}

#include <QByteArray>

class PersistentSignedPreKeyStore {
public:
    static constexpr uint32_t kSignedPreKeyId = 1;

    explicit PersistentSignedPreKeyStore(SecureStoreRef store);

    // The serialised record; an unknown id fails with SG_ERR_INVALID_KEY_ID and "no such signed prekey " + id.
    QByteArray loadSignedPreKey(uint32_t id) const;
    QCoro::Task<> storeSignedPreKey(session_signed_pre_key* record);
    bool containsSignedPreKey() const;

    static QString entryKey(uint32_t id);

    signal_protocol_signed_pre_key_store table();
    BlobKv& kv() { return _kv; }
    CallbackGuard guard;

private:
    BlobKv _kv;
};
