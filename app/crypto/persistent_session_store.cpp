/*
 * Serves the library's session callbacks and the app's session calls from one loaded blob, with
 * one entry per peer device. A load decodes base64 only when the entry's text has changed since
 * the store last decoded or wrote it. _decoded caches those results, and every callback that
 * writes or deletes an entry keeps the cache in step. Listing a name's devices and deleting all of
 * them work by key prefix over the loaded map.
 */
#include "crypto/persistent_session_store.h"

#include "core/async.h"
#include "core/storage_keys.h"
#include "crypto/store_entries.h"

namespace {
PersistentSessionStore& sessionStore(void* userData) {
    return *static_cast<PersistentSessionStore*>(userData);
}

// The trailing colon keeps name u1 from matching entries of u10: "session:u1:" is not a prefix of
// "session:u10:1".
QString devicePrefix(const char* name, size_t len) {
    return QStringLiteral("session:") + QString::fromUtf8(name, qsizetype(len)) + u':';
}
}  // namespace

PersistentSessionStore::PersistentSessionStore(SecureStoreRef store)
    : _kv(storage_keys::signalKvSessionStore, std::move(store)) {}

QString PersistentSessionStore::entryKey(const signal_protocol_address* address) {
    return store_entries::addressKey("session", address);
}

std::optional<QByteArray> PersistentSessionStore::loadSession(const signal_protocol_address* address) const {
    const QString key = entryKey(address);
    const auto& map = _kv.loaded();
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    const QString& text = it->second;
    auto& cached = _decoded[key];
    // The cached text holds a reference to its shared buffer, so that address cannot be reused by
    // another string. Equal pointer and size therefore mean the entry still holds the very text
    // decoded last. A new text is decoded again and replaces the slot, even when it is equal.
    if (cached.first.constData() != text.constData() || cached.first.size() != text.size())
        cached = {text, store_entries::decode(key, text)};
    return cached.second;
}

QCoro::Task<> PersistentSessionStore::storeSession(const signal_protocol_address* address, QByteArray record) {
    // Goes through put, whose task completes with the blob write. _decoded is left as it is, so
    // the next load sees a different text and decodes it once.
    return _kv.put(entryKey(address), store_entries::encode(record));
}

bool PersistentSessionStore::containsSession(const signal_protocol_address* address) const {
    return _kv.loaded().contains(entryKey(address));
}

signal_protocol_session_store PersistentSessionStore::table() {
    signal_protocol_session_store t{};
    // The second out-parameter is left unset. Answers 0 when nothing is stored, so the library
    // starts an empty record, 1 when a record was handed over, or handOver's negative code.
    t.load_session_func = [](signal_buffer** record, signal_buffer**, const signal_protocol_address* a, void* ud) {
        auto& s = sessionStore(ud);
        return s.guard.run([&] {
            auto bytes = s.loadSession(a);
            if (!bytes) return 0;
            const int rc = store_entries::handOver(record, *bytes);
            return rc < 0 ? rc : 1;
        });
    };
    t.get_sub_device_sessions_func = [](signal_int_list** sessions, const char* name, size_t len, void* ud) {
        auto& s = sessionStore(ud);
        return s.guard.run([&] {
            const QString prefix = devicePrefix(name, len);
            // The library receives the list through *sessions. E.g. entries session:u1:1,
            // session:u1:2 and session:u10:1 with name u1 give [1, 2] and the answer 2.
            signal_int_list* list = signal_int_list_alloc();
            if (!list) return int(SG_ERR_NOMEM);
            for (const auto& [k, v] : s.kv().loaded()) {
                if (k.startsWith(prefix)) signal_int_list_push_back(list, k.mid(prefix.size()).toInt());
            }
            *sessions = list;
            return int(signal_int_list_size(list));
        });
    };
    t.store_session_func = [](const signal_protocol_address* a, uint8_t* rec, size_t len, uint8_t*, size_t, void* ud) {
        auto& s = sessionStore(ud);
        return s.guard.run([&] {
            // Only on the loaded map: a write before the load would replace the whole blob with this one entry.
            const QString key = entryKey(a);
            QString text = store_entries::encode(rec, len);
            // The cache copy shares its data with the text then moved into the map, so the next
            // load of this entry skips decoding. The extra record arguments are ignored.
            s._decoded[key] = {text, QByteArray(reinterpret_cast<const char*>(rec), qsizetype(len))};
            s.kv().set(key, std::move(text));
            return 0;
        });
    };
    t.contains_session_func = [](const signal_protocol_address* a, void* ud) {
        auto& s = sessionStore(ud);
        return s.guard.run([&] { return s.containsSession(a) ? 1 : 0; });
    };
    t.delete_session_func = [](const signal_protocol_address* a, void* ud) {
        auto& s = sessionStore(ud);
        return s.guard.run([&] {
            // Answers 1 when an entry was removed and 0 when there was none. The cache slot is
            // removed along with the entry.
            if (!s.containsSession(a)) return 0;
            s._decoded.erase(entryKey(a));
            s.kv().erase(entryKey(a));
            return 1;
        });
    };
    t.delete_all_sessions_func = [](const char* name, size_t len, void* ud) {
        auto& s = sessionStore(ud);
        return s.guard.run([&] {
            const QString prefix = devicePrefix(name, len);
            // Keys are gathered first and erased afterwards, so the loop never erases from the map
            // it is walking.
            QStringList doomed;
            for (const auto& [k, v] : s.kv().loaded()) {
                if (k.startsWith(prefix)) doomed.push_back(k);
            }
            for (const auto& k : doomed) {
                s._decoded.erase(k);
                s.kv().erase(k);
            }
            // Answers the number of device sessions removed.
            return int(doomed.size());
        });
    };
    t.user_data = this;
    return t;
}
