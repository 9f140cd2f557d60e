/*
 * Implements the credential helpers on OpenSSL: PBKDF2-HMAC-SHA256 password digests, random bytes
 * from RAND_bytes, and SHA-256 token keys. A failed OpenSSL call throws std::runtime_error rather
 * than returning a partial value.
 */
#include "credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace credentials {
namespace {

constexpr int kIterations = 20000;
// Matches the SHA-256 output size. verifyPassword rejects a stored digest of any other length.
constexpr int kDigestBytes = 32;

QByteArray pbkdf2(const QString& password, const QByteArray& salt) {
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(kDigestBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), kIterations, EVP_sha256(), kDigestBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("password digest failed");
    return out;
}

}  // namespace

QByteArray randomBytes(int count) {
    QByteArray out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw std::runtime_error("no random bytes");
    return out;
}

PasswordDigest hashPassword(const QString& password) {
    PasswordDigest d;
    d.salt = randomBytes(16);
    d.digest = pbkdf2(password, d.salt);
    return d;
}

bool verifyPassword(const QString& password, const PasswordDigest& stored) {
    // A record with no salt or a digest of the wrong size never verifies.
    if (stored.salt.isEmpty() || stored.digest.size() != kDigestBytes) return false;
    const QByteArray candidate = pbkdf2(password, stored.salt);
    // CRYPTO_memcmp takes the same time however many leading bytes match.
    return CRYPTO_memcmp(candidate.constData(), stored.digest.constData(), kDigestBytes) == 0;
}

QString randomToken(int bytes) {
    // Hex doubles the length, so 32 bytes give 64 characters.
    return QString::fromLatin1(randomBytes(bytes).toHex());
}

QByteArray tokenKey(const QString& token) {
    const QByteArray utf8 = token.toUtf8();
    // The buffer is sized for SHA-256's 32 bytes. The length that EVP_Digest writes into len is
    // not used.
    QByteArray out(32, '\0');
    unsigned int len = 0;
    if (EVP_Digest(utf8.constData(), size_t(utf8.size()), reinterpret_cast<unsigned char*>(out.data()), &len,
                   EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("token digest failed");
    return out;
}

}  // namespace credentials
