#pragma once
// Which secure store the encryption state lives in: the process-wide SecureStorage unless a backend is given
// (tests run several devices in one process, each over its own store).

#include "core/secure_storage.h"

#include <memory>
#include <optional>

class SecureStoreRef {
public:
    SecureStoreRef() = default;
    explicit SecureStoreRef(std::shared_ptr<SecureStoreBackend> backend) : backend_(std::move(backend)) {}

    QCoro::Task<std::optional<QString>> read(QString key) const {
        return backend_ ? readFrom(backend_, std::move(key)) : SecureStorage::read(std::move(key));
    }
    QCoro::Task<> write(QString key, QString value) const {
        return backend_ ? writeTo(backend_, std::move(key), std::move(value))
                        : SecureStorage::write(std::move(key), std::move(value));
    }
    QCoro::Task<> writeComposed(QString key, std::function<QString()> compose) const {
        return backend_ ? writeComposedTo(backend_, std::move(key), std::move(compose))
                        : SecureStorage::writeComposed(std::move(key), std::move(compose));
    }
    // Blocks until the store has everything handed over so far on disk.
    void waitForWrites() const {
        if (backend_)
            backend_->waitForWrites();
        else
            SecureStorage::waitForWrites();
    }
    // Tells stores apart (null for the process-wide one).
    const void* identity() const { return backend_.get(); }
    // Changes at every wipe of the store (and, for the process-wide one, when another backend is installed).
    quint64 generation() const { return backend_ ? backend_->generation() : SecureStorage::generation(); }

private:
    // Each call keeps its backend alive until it completes.
    static QCoro::Task<std::optional<QString>> readFrom(std::shared_ptr<SecureStoreBackend> b, QString key) {
        auto value = co_await b->read(std::move(key));
        co_return value;
    }
    static QCoro::Task<> writeTo(std::shared_ptr<SecureStoreBackend> b, QString key, QString value) {
        co_await b->write(std::move(key), std::move(value));
    }

    static QCoro::Task<> writeComposedTo(std::shared_ptr<SecureStoreBackend> b, QString key,
                                         std::function<QString()> compose) {
        co_await b->writeComposed(std::move(key), std::move(compose));
    }

    std::shared_ptr<SecureStoreBackend> backend_;
};
