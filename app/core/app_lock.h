#pragma once
// The lock PIN: a random salt and a salted SHA-256 digest in the secure store, nothing in memory. A PIN is set
// exactly when both are stored; the PIN itself is never stored.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <qcoro/qcorotask.h>

class AppLock {
public:
    // Stores a fresh salt, then the digest; a failure between the two leaves a pair that matches no PIN.
    static QCoro::Task<> setPin(QString pin);
    // False when no PIN is set or this one does not match; fails with StorageError on a salt that is not base64.
    static QCoro::Task<bool> verify(QString pin);
    // Whether a PIN is set: both the salt and the digest are stored.
    static QCoro::Task<bool> isPinStored();
    // Removes the digest, then the salt. No PIN set is no error.
    static QCoro::Task<> disable();

    // Base64 of SHA-256 over the PIN's UTF-8 bytes followed by the salt (44 characters).
    static QString _hash(const QString& pin, QByteArrayView salt);
    // 16 bytes from the system's cryptographically secure source.
    static QByteArray _randomSalt();
    // Equality without an early exit, so the time taken does not tell how much of a digest matched.
    static bool _constantTimeEquals(const QString& a, const QString& b);
};
