#include "core/memory_secure_store.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

QCoro::Task<> MemorySecureStore::enter(const char* op, const QString& key) {
    if (suspendEachCall) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
    if (onCall) onCall(QString::fromLatin1(op), key);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    co_await enter("read", key);
    auto it = entries_.find(key);
    if (it == entries_.end()) co_return std::nullopt;
    co_return it->second;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value) {
    const quint64 made = generation();
    co_await enter("write", key);
    if (generation() != made) co_return;
    ++writes;
    entries_[key] = value;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
    co_await enter("remove", key);
    entries_.erase(key);
}

QCoro::Task<> MemorySecureStore::removeAll() {
    beginGeneration();
    co_await enter("removeAll", QString());
    entries_.clear();
}
