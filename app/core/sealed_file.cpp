/*
 * Encrypts and decrypts one value of the store with AES-256-GCM through OpenSSL's EVP interface.
 * `seal` draws a fresh random nonce and authenticates the magic plus the UTF-8 key name as
 * associated data. It then lays out magic, nonce, ciphertext and tag. `unseal` checks the size and
 * the magic, slices the same layout apart, and gives nothing when any cipher step or the tag check
 * fails. Both share the anonymous-namespace helpers: a context owner that frees on every exit,
 * byte-pointer casts and the associated-data builder.
 */
#include "core/sealed_file.h"

#include "core/errors.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace {

// GCM's usual nonce length; `seal` and `unseal` both set it explicitly through
// EVP_CTRL_GCM_SET_IVLEN, so the two must agree.
constexpr int kNonceBytes = 12;
// The full-length GCM tag; it is always the last 16 bytes of a file.
constexpr int kTagBytes = 16;
// Leads every file and is authenticated with it; a later format gets a new one.
constexpr char kMagic[4] = {'Q', 'S', 'S', '1'};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The unique_ptr frees the context on every return and on every thrown StorageError further down.
CipherCtx newCtx() {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw StorageError("secure store: cannot create a cipher context");
    return ctx;
}

// Both overloads view a QByteArray as the unsigned char pointers OpenSSL takes; the non-const one
// goes through data(), which gives the array its own writable buffer.
const unsigned char* bytes(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}
unsigned char* bytes(QByteArray& b) {
    return reinterpret_cast<unsigned char*>(b.data());
}

// Binds a file to its key name: for the key "access_token" this is 4 + 12 = 16 bytes, and a file
// stored under another name fails the tag check.
QByteArray associatedData(const QString& key) {
    return QByteArray(kMagic, sizeof kMagic) + key.toUtf8();
}

}  // namespace

// RAND_bytes reports success as 1; any other result throws instead of handing back uninitialized
// bytes.
QByteArray sealed_file::randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    if (RAND_bytes(bytes(out), n) != 1) throw StorageError("secure store: the system's random source failed");
    return out;
}

// magic | nonce | ciphertext | tag
QByteArray sealed_file::seal(const QByteArray& masterKey, const QString& key, const QByteArray& plain) {
    if (masterKey.size() != kKeyBytes) throw StorageError("secure store: master key has the wrong size");
    // OpenSSL takes lengths as int, and the later int casts rely on this cap.
    if (plain.size() > INT_MAX / 2) throw StorageError("secure store: value too large");
    // A new nonce for every seal, because reusing a nonce under the same GCM key breaks its
    // confidentiality and its tag.
    const QByteArray nonce = randomBytes(kNonceBytes);
    const QByteArray aad = associatedData(key);
    CipherCtx ctx = newCtx();
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    int len = 0, tail = 0;
    // The chain stops at the first call that does not return 1. The cipher is chosen without key
    // or nonce so that the nonce length can be set before they are given. The associated data goes
    // in with a null output, and the tag is read only after the final step.
    const bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(masterKey), bytes(nonce)) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain), int(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + len, &tail) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytes(tag)) == 1;
    // GCM output is as long as its input: a 100-byte value gives len 100 and tail 0, and anything
    // else counts as a failure.
    if (!ok || len + tail != plain.size()) throw StorageError("secure store: encryption failed");
    // A 100-byte value gives a file of 4 + 12 + 100 + 16 = 132 bytes.
    return QByteArray(kMagic, sizeof kMagic) + nonce + cipher + tag;
}

std::optional<QByteArray> sealed_file::unseal(const QByteArray& masterKey, const QString& key, const QByteArray& file) {
    // 32 bytes, which is exactly the size of the file for an empty value.
    constexpr qsizetype kOverhead = qsizetype(sizeof kMagic) + kNonceBytes + kTagBytes;
    // Unlike `seal`, every bad input here gives nothing rather than throwing.
    if (masterKey.size() != kKeyBytes) return std::nullopt;
    if (file.size() < kOverhead || file.size() > INT_MAX / 2 || !file.startsWith(QByteArray(kMagic, sizeof kMagic)))
        return std::nullopt;
    // For a 132-byte file, the nonce is bytes 4 to 15, the ciphertext is the 100 bytes from 16,
    // and the tag is the last 16.
    const QByteArray nonce = file.mid(sizeof kMagic, kNonceBytes);
    const QByteArray cipher = file.mid(sizeof kMagic + kNonceBytes, file.size() - kOverhead);
    // Not const: EVP_CTRL_GCM_SET_TAG takes a non-const pointer, so the mutable bytes() overload
    // is needed.
    QByteArray tag = file.right(kTagBytes);
    const QByteArray aad = associatedData(key);
    CipherCtx ctx = newCtx();
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    int len = 0, tail = 0;
    // The tag must be set before DecryptFinal, which is where it is checked. A wrong master key, a
    // wrong key name or any altered byte fails there.
    const bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(masterKey), bytes(nonce)) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher), int(cipher.size())) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytes(tag)) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &tail) == 1;
    if (!ok) {
        // The buffer already holds bytes decrypted from unauthenticated input, so they are wiped
        // before it is dropped.
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return std::nullopt;
    }
    return plain;
}
