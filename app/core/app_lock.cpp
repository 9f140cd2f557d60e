/*
 * Keeps the lock PIN in the secure store. setPin writes a fresh random salt and a salted SHA-256
 * digest. verify recomputes the digest from the stored salt and compares it without an early exit.
 * disable removes both entries. The salt is stored as base64 text, so verify must decode it before
 * hashing.
 */
#include "core/app_lock.h"

#include "core/codec.h"
#include "core/errors.h"
#include "core/secure_storage.h"
#include "core/storage_keys.h"

#include <QCryptographicHash>

#include <openssl/rand.h>

QCoro::Task<> AppLock::setPin(QString pin) {
    const QByteArray salt = _randomSalt();
    const QString digest = _hash(pin, salt);
    co_await SecureStorage::write(storage_keys::applockPinSalt, QString::fromLatin1(codec::toBase64(salt)));
    co_await SecureStorage::write(storage_keys::applockPinHash, digest);
}

QCoro::Task<bool> AppLock::verify(QString pin) {
    const std::optional<QString> saltText = co_await SecureStorage::read(storage_keys::applockPinSalt);
    const std::optional<QString> stored = co_await SecureStorage::read(storage_keys::applockPinHash);
    // Either entry missing means no PIN is set, so every PIN fails to match instead of throwing.
    if (!saltText || !stored) co_return false;
    const std::optional<QByteArray> salt = codec::fromBase64(saltText->toLatin1());
    if (!salt) throw StorageError("stored lock PIN salt is not valid base64");
    co_return _constantTimeEquals(_hash(pin, *salt), *stored);
}

QCoro::Task<bool> AppLock::isPinStored() {
    const std::optional<QString> salt = co_await SecureStorage::read(storage_keys::applockPinSalt);
    const std::optional<QString> stored = co_await SecureStorage::read(storage_keys::applockPinHash);
    co_return salt.has_value() && stored.has_value();
}

QCoro::Task<> AppLock::disable() {
    // The digest goes first so that if the second removal fails, only the salt remains, and verify
    // and isPinStored already treat a lone salt as no PIN.
    co_await SecureStorage::remove(storage_keys::applockPinHash);
    co_await SecureStorage::remove(storage_keys::applockPinSalt);
}

QString AppLock::_hash(const QString& pin, QByteArrayView salt) {
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(pin.toUtf8());
    sha.addData(salt);
    return QString::fromLatin1(codec::toBase64(sha.result()));
}

QByteArray AppLock::_randomSalt() {
    QByteArray salt(16, Qt::Uninitialized);
    // RAND_bytes returns 1 on success; any other result means no random bytes, and setPin then
    // fails before it stores anything.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
        throw StorageError("no secure random source for the lock PIN salt");
    return salt;
}

bool AppLock::_constantTimeEquals(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= char16_t(a[i].unicode() ^ b[i].unicode());
    return diff == 0;
}
