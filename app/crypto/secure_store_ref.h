#pragma once
// Which secure store the encryption state lives in: the process-wide SecureStorage unless a backend is given
// (tests run several devices in one process, each over its own store).

#include "core/secure_storage.h"

#include <memory>
#include <optional>

class SecureStoreRef {
public:
    SecureStoreRef() = default;
    explicit SecureStoreRef(std::shared_ptr<SecureStoreBackend> backend) : _backend(std::move(backend)) {}

    QCoro::Task<std::optional<QString>> read(QString key) const {
        return _backend ? _readFrom(_backend, std::move(key)) : SecureStorage::read(std::move(key));
    }
    QCoro::Task<> write(QString key, QString value) const {
        return _backend ? _writeTo(_backend, std::move(key), std::move(value))
                        : SecureStorage::write(std::move(key), std::move(value));
    }
    QCoro::Task<> writeComposed(QString key, std::function<QString()> compose) const {
        return _backend ? _writeComposedTo(_backend, std::move(key), std::move(compose))
                        : SecureStorage::writeComposed(std::move(key), std::move(compose));
    }
    // Blocks until the store has everything handed over so far on disk.
    void waitForWrites() const {
        if (_backend)
            _backend->waitForWrites();
        else
            SecureStorage::waitForWrites();
    }
    // Tells stores apart (null for the process-wide one).
    const void* identity() const { return _backend.get(); }
    // Changes at every wipe of the store (and, for the process-wide one, when another backend is installed).
    quint64 generation() const { return _backend ? _backend->generation() : SecureStorage::generation(); }

private:
    // Each call keeps its backend alive until it completes.
    static QCoro::Task<std::optional<QString>> _readFrom(std::shared_ptr<SecureStoreBackend> b, QString key) {
        auto value = co_await b->read(std::move(key));
        co_return value;
    }
    static QCoro::Task<> _writeTo(std::shared_ptr<SecureStoreBackend> b, QString key, QString value) {
        co_await b->write(std::move(key), std::move(value));
    }

    static QCoro::Task<> _writeComposedTo(std::shared_ptr<SecureStoreBackend> b, QString key,
                                          std::function<QString()> compose) {
        co_await b->writeComposed(std::move(key), std::move(compose));
    }

    std::shared_ptr<SecureStoreBackend> _backend;
};
