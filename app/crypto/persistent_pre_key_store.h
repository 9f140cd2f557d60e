#pragma once
// The library's one-time pre-key store over the blob "signal_kv_prekey_store": "prekey:" + id in decimal, holding
// the base64 of the serialised record. Keys are added 100 at a time with one write and removed by the library once
// used. Works on the loaded blob (await `kv()._load()` first).

#include "crypto/blob_kv.h"
#include "crypto/callback_guard.h"

extern "C" {
#include <signal_protocol.h>
}

#include <QByteArray>

#include <vector>

class PersistentPreKeyStore {
public:
    explicit PersistentPreKeyStore(SecureStoreRef store);

    // The serialised record; an unknown id fails with SG_ERR_INVALID_KEY_ID and "no such prekey " + id.
    QByteArray loadPreKey(uint32_t id) const;
    QCoro::Task<> removePreKey(uint32_t id);
    // Stores every record with a single write of the blob.
    QCoro::Task<> storePreKeysBatch(const std::vector<session_pre_key*>& records);

    static QString entryKey(uint32_t id);

    signal_protocol_pre_key_store table();
    BlobKv& kv() { return _kv; }
    CallbackGuard guard;

private:
    BlobKv _kv;
};
