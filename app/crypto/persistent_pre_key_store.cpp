/*
 * Connects the one-time pre-key store to the library's callback table and gives the app a batched
 * store. Records live as base64 text under "prekey:" plus the decimal id. The table's callbacks
 * change the loaded map directly through set and erase, while the app's own calls return tasks
 * from the blob.
 */
#include "crypto/persistent_pre_key_store.h"

#include "core/async.h"
#include "core/storage_keys.h"
#include "crypto/signal_error.h"
#include "crypto/signal_ref.h"
#include "crypto/store_entries.h"

namespace {
PersistentPreKeyStore& preKeyStore(void* userData) {
    return *static_cast<PersistentPreKeyStore*>(userData);
}
}  // namespace

PersistentPreKeyStore::PersistentPreKeyStore(SecureStoreRef store)
    : _kv(storage_keys::signalKvPrekeyStore, std::move(store)) {}

QString PersistentPreKeyStore::entryKey(uint32_t id) {
    // E.g. id 42 gives "prekey:42".
    return QStringLiteral("prekey:") + QString::number(id);
}

QByteArray PersistentPreKeyStore::loadPreKey(uint32_t id) const {
    const QString key = entryKey(id);
    const auto& map = _kv.loaded();
    auto it = map.find(key);
    if (it == map.end()) throw SignalError(SG_ERR_INVALID_KEY_ID, "no such prekey " + std::to_string(id));
    return store_entries::decode(key, it->second);
}

QCoro::Task<> PersistentPreKeyStore::removePreKey(uint32_t id) {
    return _kv.remove(entryKey(id));
}

// Each record is serialised into a library buffer that takeBytes frees after copying. A
// serialisation failure throws before putAll, so nothing of the batch is written. Two records with
// the same id leave only the later one.
QCoro::Task<> PersistentPreKeyStore::storePreKeysBatch(const std::vector<session_pre_key*>& records) {
    BlobKv::Map entries;
    for (auto* record : records) {
        signal_buffer* raw = nullptr;
        SignalError::check(session_pre_key_serialize(&raw, record), "serialise pre-key");
        entries[entryKey(session_pre_key_get_id(record))] = store_entries::encode(takeBytes(raw));
    }
    return _kv.putAll(std::move(entries));
}

signal_protocol_pre_key_store PersistentPreKeyStore::table() {
    signal_protocol_pre_key_store t{};
    t.load_pre_key = [](signal_buffer** record, uint32_t id, void* ud) {
        auto& s = preKeyStore(ud);
        // loadPreKey's throw for an unknown id happens inside guard.run. A found record is copied
        // into a new library buffer that the library frees.
        return s.guard.run([&] { return store_entries::handOver(record, s.loadPreKey(id)); });
    };
    t.store_pre_key = [](uint32_t id, uint8_t* rec, size_t len, void* ud) {
        auto& s = preKeyStore(ud);
        return s.guard.run([&] {
            // Changes the loaded map through set; the write is not awaited here.
            s.kv().set(entryKey(id), store_entries::encode(rec, len));
            return 0;
        });
    };
    t.contains_pre_key = [](uint32_t id, void* ud) {
        auto& s = preKeyStore(ud);
        return s.guard.run([&] { return s.kv().loaded().contains(entryKey(id)) ? 1 : 0; });
    };
    t.remove_pre_key = [](uint32_t id, void* ud) {
        auto& s = preKeyStore(ud);
        return s.guard.run([&] {
            // Erasing an id that is absent is still answered with 0.
            s.kv().erase(entryKey(id));
            return 0;
        });
    };
    t.user_data = this;
    return t;
}
