#include "core/encrypted_file_store.h"

#include "core/errors.h"

// Placeholder until the keychain-backed store lands: every operation fails clearly.
std::shared_ptr<SecureStoreBackend> EncryptedFileStore::openDefault() { return std::make_shared<EncryptedFileStore>(); }

QCoro::Task<std::optional<QString>> EncryptedFileStore::read(QString) {
    throw StorageError("secure store not available");
    co_return std::nullopt;
}
QCoro::Task<> EncryptedFileStore::write(QString, QString) {
    throw StorageError("secure store not available");
    co_return;
}
QCoro::Task<> EncryptedFileStore::remove(QString) {
    throw StorageError("secure store not available");
    co_return;
}
QCoro::Task<> EncryptedFileStore::removeAll() {
    throw StorageError("secure store not available");
    co_return;
}
