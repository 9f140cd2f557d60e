#pragma once
// The only door to the secure key-value store (strings to strings, encrypted at rest). Holds no cache: every call
// reaches the backend, and every failure of the backend reaches the caller.

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SecureStoreBackend {
public:
    virtual ~SecureStoreBackend() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    virtual QCoro::Task<> removeAll() = 0;
};

class SecureStorage {
public:
    static QCoro::Task<std::optional<QString>> read(QString key);
    static QCoro::Task<> write(QString key, QString value);
    // Removes one key; an absent key is no error.
    static QCoro::Task<> remove(QString key);
    // Removes every entry of the secure store; the preferences store is not touched.
    static QCoro::Task<> deleteAll();

    // The process-wide store. Until one is installed, the platform's encrypted store is opened at first use.
    static void setBackend(std::shared_ptr<SecureStoreBackend> backend);
    static SecureStoreBackend& backend();
};
