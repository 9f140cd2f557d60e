/*
 * Routes every SecureStorage call to one process-wide backend kept in a function-local static
 * pointer, and opens the default encrypted file store at the first use when none was installed. A
 * counter in this file advances whenever a backend is installed and whenever deleteAll starts.
 * Each call copies the shared pointer, so its backend stays alive through the whole await.
 */
#include "core/secure_storage.h"

#include "core/encrypted_file_store.h"

namespace {
std::shared_ptr<SecureStoreBackend>& current() {
    static std::shared_ptr<SecureStoreBackend> backend;
    return backend;
}
quint64 processGeneration = 0;
}  // namespace

// The default composes the text at once, on the calling thread, and passes it to the plain write.
QCoro::Task<> SecureStoreBackend::writeComposed(QString key, std::function<QString()> compose) {
    co_await write(std::move(key), compose());
}

void SecureStorage::setBackend(std::shared_ptr<SecureStoreBackend> backend) {
    ++processGeneration;
    current() = std::move(backend);
}

quint64 SecureStorage::generation() {
    return processGeneration;
}

void SecureStorage::waitForWrites() {
    if (auto& b = current()) b->waitForWrites();
}

SecureStoreBackend& SecureStorage::backend() {
    auto& b = current();
    // Opened only when no backend was installed; later calls reuse it.
    if (!b) b = EncryptedFileStore::openDefault();
    return *b;
}

namespace {
// Each call keeps its backend alive until it completes, even if another backend is installed meanwhile.
std::shared_ptr<SecureStoreBackend> shared() {
    // Called for its side effect of opening the default store; the returned copy of the pointer is
    // what keeps the backend alive.
    SecureStorage::backend();
    return current();
}
}  // namespace

QCoro::Task<std::optional<QString>> SecureStorage::read(QString key) {
    auto b = shared();
    co_return co_await b->read(std::move(key));
}
QCoro::Task<> SecureStorage::write(QString key, QString value) {
    auto b = shared();
    co_await b->write(std::move(key), std::move(value));
}
QCoro::Task<> SecureStorage::writeComposed(QString key, std::function<QString()> compose) {
    auto b = shared();
    co_await b->writeComposed(std::move(key), std::move(compose));
}
QCoro::Task<> SecureStorage::remove(QString key) {
    auto b = shared();
    co_await b->remove(std::move(key));
}
QCoro::Task<> SecureStorage::deleteAll() {
    // Raised before the first await, so the counter has moved before any removal begins.
    ++processGeneration;
    auto b = shared();
    co_await b->removeAll();
}
