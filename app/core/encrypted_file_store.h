#pragma once
// The platform's secure store: each value encrypted with AES-256-GCM in its own file under the application data
// folder, with one random 32-byte master key held by the OS keychain.

#include "core/secure_storage.h"

#include <memory>

class EncryptedFileStore final : public SecureStoreBackend {
public:
    // Opens the store in the application data folder.
    static std::shared_ptr<SecureStoreBackend> openDefault();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> removeAll() override;
};
