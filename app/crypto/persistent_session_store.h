#pragma once
// The library's session store over the blob "signal_kv_session_store": one entry per peer device,
// "session:" + address name + ":" + device number, holding the base64 of its serialised session record.
// Reads and writes work on the loaded blob (await `kv()._load()` first); writes complete in the background, in order.

#include "crypto/blob_kv.h"
#include "crypto/callback_guard.h"

extern "C" {
#include <signal_protocol.h>
}

#include <QByteArray>
#include <QString>

#include <unordered_map>
#include <utility>

class PersistentSessionStore {
public:
    explicit PersistentSessionStore(SecureStoreRef store);

    // The serialised record; none when nothing is stored (the library then starts a new empty record).
    std::optional<QByteArray> loadSession(const signal_protocol_address* address) const;
    QCoro::Task<> storeSession(const signal_protocol_address* address, QByteArray record);
    bool containsSession(const signal_protocol_address* address) const;

    static QString entryKey(const signal_protocol_address* address);

    signal_protocol_session_store table();
    BlobKv& kv() { return _kv; }
    CallbackGuard guard;

private:
    BlobKv _kv;
    // The record last handed to or taken from the library per entry, with the stored text it came from or went to:
    // while the entry still holds that very text (the same shared text, not merely an equal one), a load needs no
    // base64 decoding.
    mutable std::unordered_map<QString, std::pair<QString, QByteArray>> _decoded;
};
