#pragma once
// The only door to the secure key-value store (strings to strings, encrypted at rest). Holds no cache: every call
// reaches the backend, and every failure of the backend reaches the caller.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// Every key of the secure store.

class SecureStoreBackend {
public:
    virtual ~SecureStoreBackend() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // A write that is still waiting inside the store (for the master key, say) when `removeAll` starts is dropped:
    // a wipe is final.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // A write of the text `compose` gives. A store that writes in the background may call it later, on another
    // thread, and more than once: it must only read what it holds itself.
    virtual QCoro::Task<> writeComposed(QString key, std::function<QString()> compose);
    virtual QCoro::Task<> remove(QString key) = 0;
    // Starts a new generation before it removes anything.
    virtual QCoro::Task<> removeAll() = 0;
    // Blocks until every write handed over so far has reached the disk, for a store that writes in the background.
    virtual void waitForWrites() {}

    // How many wipes this store has seen. A write made for an older generation belongs to a session that is gone.
    quint64 generation() const { return _generation; }

protected:
    // For `removeAll`, before its first await.
    void beginGeneration() { ++_generation; }

private:
    quint64 _generation = 0;
};

class SecureStorage {
public:
    static QCoro::Task<std::optional<QString>> read(QString key);
    static QCoro::Task<> write(QString key, QString value);
    static QCoro::Task<> writeComposed(QString key, std::function<QString()> compose);
    // Removes one key; an absent key is no error.
    static QCoro::Task<> remove(QString key);
    // Removes every entry of the secure store; the preferences store is not touched. Starts a new generation at
    // once, before the first await, so writes queued for the old one are dropped.
    static QCoro::Task<> deleteAll();
    // The process-wide store's generation: changes at every deleteAll and whenever another backend is installed.
    static quint64 generation();
    // Blocks until the process-wide store (if one is open) has everything handed over so far on disk.
    static void waitForWrites();

    // The process-wide store. Until one is installed, the platform's encrypted store is opened at first use.
    static void setBackend(std::shared_ptr<SecureStoreBackend> backend);
    static SecureStoreBackend& backend();
};
