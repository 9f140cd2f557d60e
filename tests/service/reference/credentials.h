#pragma once
// Secrets of the reference service: salted password digests, random tokens and the digests under which tokens are
// kept, so that neither a password nor a live token sits in the service's memory as given.

#include <QByteArray>
#include <QString>

namespace credentials {

struct PasswordDigest {
    QByteArray salt;
    QByteArray digest;
};

// PBKDF2-HMAC-SHA256 over a fresh 16-byte salt.
PasswordDigest hashPassword(const QString& password);
bool verifyPassword(const QString& password, const PasswordDigest& stored);
// `bytes` random bytes from the system's secure source, as lower-case hex.
QString randomToken(int bytes = 32);
QByteArray randomBytes(int count);
// SHA-256 of the token's text, the key under which the service files a token.
QByteArray tokenKey(const QString& token);

}  // namespace credentials
