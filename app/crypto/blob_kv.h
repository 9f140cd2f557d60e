#pragma once
// A map from text to text kept whole as one JSON object under one secure-store key. Loaded at its first use (one
// shared read, however many callers overlap) and rewritten whole after every change.
//
// The Signal library's store callbacks are synchronous while the secure store is not, so: once the blob is loaded,
// `put`, `remove` and `putAll` change the map before they return and only the write is left to wait for. Writes go
// out in order, one at a time; every change made in one event-loop turn (or while the previous write was running)
// lands in one write, and each change's task completes when that write completes. A fan-out that touches many
// sessions in one turn thus writes the session blob once.
//
// Changes still waiting for their turn when the object goes are handed to the store at once.
//
// A BlobKv belongs to the store generation it was made in: once the store is wiped (sign-out) every write it still
// has queued, and every later one, is dropped and completes without writing.

#include "core/ordered.h"
#include "crypto/secure_store_ref.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class BlobKv {
public:
    using Map = OrderedMap<QString, QString>;

    explicit BlobKv(QString storageKey, SecureStoreRef store = {});
    ~BlobKv();
    BlobKv(const BlobKv&) = delete;
    BlobKv& operator=(const BlobKv&) = delete;

    const QString& storageKey() const;

    QCoro::Task<std::optional<QString>> get(QString key);
    QCoro::Task<bool> contains(QString key);
    // A copy, in insertion order.
    QCoro::Task<QStringList> keys();
    QCoro::Task<> put(QString key, QString value);
    QCoro::Task<> remove(QString key);
    QCoro::Task<> putAll(Map entries);

    // Reads the blob unless it is loaded already; overlapping callers share one read. A blob that is not a JSON
    // object of texts fails (and is left as it is); the next call reads again.
    QCoro::Task<> _load();
    // Writes the whole map (with every change not yet written) after the current turn; completes when it is written.
    QCoro::Task<> _flush();
    // Completes once every change made so far is in the store; fails when the write that carries them fails. Writes
    // nothing extra, except the changes of a failed write that no later write has carried yet.
    QCoro::Task<> written();

    // For synchronous callers, after `_load` has completed: the map itself. Throws StorageError before that.
    bool isLoaded() const;
    // For the library's synchronous store callbacks, after `_load` has completed (StorageError before): change the
    // map and queue its write, without a task per change. A failed write is logged, and the next write carries
    // the change again.
    void set(const QString& key, QString value);
    void erase(const QString& key);

    // True once the store was wiped after this object was made: it writes nothing any more.
    bool wiped() const;
    const Map& loaded() const;

    // A write that another BlobKv of the same key still has queued is waited for before this one first reads, so
    // replacing a store object never reads the blob behind its predecessor's back.
    struct State;

private:
    std::shared_ptr<State> _s;
};
