#include "crypto/blob_kv.h"

#include "core/async.h"
#include "core/errors.h"
#include "crypto/blob_text.h"

#include <QTimer>

#include <map>
#include <utility>

struct BlobKv::State {
    QString key;
    SecureStoreRef store;
    std::optional<Map> cache;
    InFlight<> loading;
    // Changes made since the last write started; completed when the write that carries them completes.
    std::optional<Completer<>> pending;
    // The changes of the write that is out, while one is.
    std::optional<Completer<>> writing;
    // The last write failed and none has succeeded since: the map holds changes the store does not.
    bool unwritten = false;
    // Set while the writer runs; completed when it has nothing left to write.
    std::optional<Completer<>> drained;
    std::weak_ptr<State> predecessor;
    // The store generation this object belongs to. After a wipe its map holds a session that is gone: its writes
    // are dropped, so nothing of it reaches the fresh store.
    quint64 generation = 0;

    bool wiped() const { return store.generation() != generation; }
};

namespace {
using State = BlobKv::State;
using Registry = std::map<std::pair<const void*, QString>, std::weak_ptr<State>>;

Registry& registry() {
    static Registry r;
    return r;
}

QCoro::Task<> readBlob(std::shared_ptr<State> s) {
    if (auto before = s->predecessor.lock(); before && before->drained) co_await before->drained->future();
    auto text = co_await s->store.read(s->key);
    s->cache = text ? blob_text::decode(s->key, *text) : BlobKv::Map();
}

QCoro::Task<> loadState(std::shared_ptr<State> s) {
    if (s->cache) co_return;
    // Named, not a temporary in the co_await expression: g++ 12 destroys such temporaries twice.
    std::function<QCoro::Task<>()> read = [s]() { return readBlob(s); };
    co_await s->loading.run(std::move(read));
}

// Writes until nothing is pending. Each write takes every change made so far, so writes never go out of order and
// a burst of changes costs one write.
QCoro::Task<> runWriter(std::shared_ptr<State> s) {
    while (s->pending) {
        Completer<> batch = *s->pending;
        s->pending.reset();
        if (s->wiped()) {
            batch.complete();
            continue;
        }
        s->writing = batch;
        try {
            // The text is made from a copy of the map (its texts are shared, not copied), by the store: the
            // encrypted file store makes it on its worker thread.
            std::function<QString()> compose = [snapshot = *s->cache] { return blob_text::serialize(snapshot); };
            co_await s->store.writeComposed(s->key, std::move(compose));
            s->writing.reset();
            s->unwritten = false;
            batch.complete();
        } catch (...) {
            s->writing.reset();
            s->unwritten = true;
            // The map keeps the change, so the next write carries it again.
            qWarning("secure store: writing %s failed", qPrintable(s->key));
            batch.fail(std::current_exception());
        }
    }
    Completer<> drained = *s->drained;
    s->drained.reset();
    drained.complete();
}

// Queues a write of the map; the writer starts on the next turn unless it runs already. The turn holds no reference:
// an object gone by then (its destructor handed the changes over) or a program that ends first leaves nothing behind.
void scheduleWrite(const std::shared_ptr<State>& s) {
    if (!s->pending) s->pending.emplace();
    if (!s->drained) {
        s->drained.emplace();
        QTimer::singleShot(0, [weak = std::weak_ptr<State>(s)] {
            if (auto alive = weak.lock()) runWriter(std::move(alive));
        });
    }
}

QCoro::Task<> flushState(const std::shared_ptr<State>& s) {
    scheduleWrite(s);
    return s->pending->future();
}

// Hands what is pending to the store now instead of on the next turn; the writer finds nothing left when it runs.
QCoro::Task<> writeNow(std::shared_ptr<State> s) {
    if (!s->pending || !s->cache) co_return;
    Completer<> batch = *s->pending;
    s->pending.reset();
    if (s->wiped()) {
        batch.complete();
        co_return;
    }
    try {
        std::function<QString()> compose = [snapshot = *s->cache] { return blob_text::serialize(snapshot); };
        co_await s->store.writeComposed(s->key, std::move(compose));
        s->unwritten = false;
        batch.complete();
    } catch (...) {
        s->unwritten = true;
        qWarning("secure store: writing %s failed", qPrintable(s->key));
        batch.fail(std::current_exception());
    }
}

QCoro::Task<> changeAfterLoad(std::shared_ptr<State> s, std::function<void(BlobKv::Map&)> change) {
    co_await loadState(s);
    change(*s->cache);
    co_await flushState(s);
}

// Changes a loaded map at once; otherwise loads it first.
QCoro::Task<> change(const std::shared_ptr<State>& s, std::function<void(BlobKv::Map&)> change) {
    if (s->cache) {
        change(*s->cache);
        return flushState(s);
    }
    return changeAfterLoad(s, std::move(change));
}
}  // namespace

BlobKv::BlobKv(QString storageKey, SecureStoreRef store) : _s(std::make_shared<State>()) {
    _s->key = std::move(storageKey);
    _s->store = std::move(store);
    _s->generation = _s->store.generation();
    auto& slot = registry()[{_s->store.identity(), _s->key}];
    _s->predecessor = slot;
    slot = _s;
}

BlobKv::~BlobKv() {
    // Changes still waiting for the next turn go to the store at once: at the end of the program no turn follows.
    writeNow(_s);
    auto it = registry().find({_s->store.identity(), _s->key});
    if (it != registry().end() && it->second.lock() == _s) {
        // Queued writes still run; the successor must still wait for them.
        if (!_s->drained) registry().erase(it);
    }
}

const QString& BlobKv::storageKey() const {
    return _s->key;
}

QCoro::Task<> BlobKv::_load() {
    return loadState(_s);
}

QCoro::Task<> BlobKv::_flush() {
    return flushState(_s);
}

QCoro::Task<> BlobKv::written() {
    auto s = _s;
    // The pending changes go out after the write that is out: waiting for them covers both.
    std::optional<Completer<>> last = s->pending ? s->pending : s->writing;
    // Changes whose write failed are written again now; nothing else would carry them.
    if (!last && s->unwritten && !s->wiped()) {
        scheduleWrite(s);
        last = s->pending;
    }
    if (!last) co_return;
    // Named, not a temporary in the co_await expression: g++ 12 destroys such temporaries twice.
    auto future = last->future();
    co_await future;
}

bool BlobKv::isLoaded() const {
    return _s->cache.has_value();
}

bool BlobKv::wiped() const {
    return _s->wiped();
}

void BlobKv::set(const QString& key, QString value) {
    if (!_s->cache) throw StorageError(_s->key + ": used before it was loaded");
    (*_s->cache)[key] = std::move(value);
    scheduleWrite(_s);
}

void BlobKv::erase(const QString& key) {
    if (!_s->cache) throw StorageError(_s->key + ": used before it was loaded");
    if (_s->cache->erase(key)) scheduleWrite(_s);
}

const BlobKv::Map& BlobKv::loaded() const {
    if (!_s->cache) throw StorageError(_s->key + ": used before it was loaded");
    return *_s->cache;
}

QCoro::Task<std::optional<QString>> BlobKv::get(QString key) {
    auto s = _s;
    co_await loadState(s);
    auto it = s->cache->find(key);
    if (it == s->cache->end()) co_return std::nullopt;
    co_return it->second;
}

QCoro::Task<bool> BlobKv::contains(QString key) {
    auto s = _s;
    co_await loadState(s);
    co_return s->cache->contains(key);
}

QCoro::Task<QStringList> BlobKv::keys() {
    auto s = _s;
    co_await loadState(s);
    QStringList out;
    out.reserve(qsizetype(s->cache->size()));
    for (const auto& [k, v] : *s->cache) out.push_back(k);
    co_return out;
}

QCoro::Task<> BlobKv::put(QString key, QString value) {
    return change(_s, [key = std::move(key), value = std::move(value)](Map& m) { m[key] = value; });
}

QCoro::Task<> BlobKv::remove(QString key) {
    return change(_s, [key = std::move(key)](Map& m) { m.erase(key); });
}

QCoro::Task<> BlobKv::putAll(Map entries) {
    return change(_s, [entries = std::move(entries)](Map& m) {
        for (const auto& [k, v] : entries) m[k] = v;
    });
}
