#pragma once
// A secure store held in memory, for tests. With `suspendEachCall` every operation first yields to the event loop,
// so tests can see what happens when two operations interleave at their awaits.

#include "core/ordered.h"
#include "core/secure_storage.h"

#include <functional>

class MemorySecureStore final : public SecureStoreBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> removeAll() override;

    // Direct access for test set-up and checks (no await).
    OrderedMap<QString, QString>& entries() { return _entries; }
    bool suspendEachCall = false;
    // When set, called with the operation name ("read", "write", "remove", "removeAll") and the key; throwing from it
    // makes that operation fail.
    std::function<void(const QString& op, const QString& key)> onCall;
    int writes = 0;

private:
    QCoro::Task<> _enter(const char* op, const QString& key);
    OrderedMap<QString, QString> _entries;
};
