/*
 * Connects the signed pre-key store to the library's callback table and to the app, which stores
 * and checks its single signed pre-key. The app's calls use kSignedPreKeyId, while the library's
 * callbacks take whatever id they are given. All of them read or change the loaded blob map, and a
 * load of an absent id throws SignalError.
 */
#include "crypto/persistent_signed_pre_key_store.h"

#include "core/async.h"
#include "core/storage_keys.h"
#include "crypto/signal_error.h"
#include "crypto/signal_ref.h"
#include "crypto/store_entries.h"

namespace {
PersistentSignedPreKeyStore& signedPreKeyStore(void* userData) {
    return *static_cast<PersistentSignedPreKeyStore*>(userData);
}
}  // namespace

PersistentSignedPreKeyStore::PersistentSignedPreKeyStore(SecureStoreRef store)
    : _kv(storage_keys::signalKvSignedPrekeyStore, std::move(store)) {}

QString PersistentSignedPreKeyStore::entryKey(uint32_t id) {
    // E.g. id 1 gives "signed_prekey:1".
    return QStringLiteral("signed_prekey:") + QString::number(id);
}

QByteArray PersistentSignedPreKeyStore::loadSignedPreKey(uint32_t id) const {
    const QString key = entryKey(id);
    const auto& map = _kv.loaded();
    auto it = map.find(key);
    if (it == map.end()) throw SignalError(SG_ERR_INVALID_KEY_ID, "no such signed prekey " + std::to_string(id));
    return store_entries::decode(key, it->second);
}

QCoro::Task<> PersistentSignedPreKeyStore::storeSignedPreKey(session_signed_pre_key* record) {
    signal_buffer* raw = nullptr;
    SignalError::check(session_signed_pre_key_serialize(&raw, record), "serialise signed pre-key");
    // Stored under kSignedPreKeyId whatever id the record carries. takeBytes frees the library
    // buffer, and a serialisation failure throws before anything is written.
    return _kv.put(entryKey(kSignedPreKeyId), store_entries::encode(takeBytes(raw)));
}

bool PersistentSignedPreKeyStore::containsSignedPreKey() const {
    // Looks only at the fixed id, so a key the library stored under another id is not seen here.
    return _kv.loaded().contains(entryKey(kSignedPreKeyId));
}

signal_protocol_signed_pre_key_store PersistentSignedPreKeyStore::table() {
    signal_protocol_signed_pre_key_store t{};
    t.load_signed_pre_key = [](signal_buffer** record, uint32_t id, void* ud) {
        auto& s = signedPreKeyStore(ud);
        // An absent id throws inside guard.run. A found record is copied into a library buffer
        // that the library frees.
        return s.guard.run([&] { return store_entries::handOver(record, s.loadSignedPreKey(id)); });
    };
    t.store_signed_pre_key = [](uint32_t id, uint8_t* rec, size_t len, void* ud) {
        auto& s = signedPreKeyStore(ud);
        return s.guard.run([&] {
            // Changes the loaded map with set and does not wait for the write.
            s.kv().set(entryKey(id), store_entries::encode(rec, len));
            return 0;
        });
    };
    t.contains_signed_pre_key = [](uint32_t id, void* ud) {
        auto& s = signedPreKeyStore(ud);
        return s.guard.run([&] { return s.kv().loaded().contains(entryKey(id)) ? 1 : 0; });
    };
    t.remove_signed_pre_key = [](uint32_t id, void* ud) {
        auto& s = signedPreKeyStore(ud);
        return s.guard.run([&] {
            // Removing an absent id is still answered with 0.
            s.kv().erase(entryKey(id));
            return 0;
        });
    };
    t.user_data = this;
    return t;
}
