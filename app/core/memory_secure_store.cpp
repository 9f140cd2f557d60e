/*
 * Serves the four store operations from an ordered map; each first passes through _enter, which
 * may yield to the event loop and then reports the call.
 */
#include "core/memory_secure_store.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

QCoro::Task<> MemorySecureStore::_enter(const char* op, const QString& key) {
    if (suspendEachCall) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        // A zero-delay single-shot timer resumes the coroutine on the event loop's next turn.
        co_await timer;
    }
    if (onCall) onCall(QString::fromLatin1(op), key);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    co_await _enter("read", key);
    auto it = _entries.find(key);
    if (it == _entries.end()) co_return std::nullopt;
    co_return it->second;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value) {
    const quint64 made = generation();
    co_await _enter("write", key);
    // When generation() changed during the await, the write is dropped and not counted.
    if (generation() != made) co_return;
    ++writes;
    _entries[key] = value;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
    co_await _enter("remove", key);
    _entries.erase(key);
}

QCoro::Task<> MemorySecureStore::removeAll() {
    beginGeneration();
    co_await _enter("removeAll", QString());
    _entries.clear();
}
