/*
 * Supplies the Signal library's crypto callbacks on top of OpenSSL's fetched algorithms: random
 * bytes, HMAC-SHA256, SHA-512, AES-CBC and AES-CTR. `table` fills the function table, and the
 * library then drives each primitive through init, update, final and cleanup calls that pass an
 * opaque context pointer. Algorithm objects are fetched once into a process-wide static, and each
 * HMAC key starts from a per-thread template context. Callbacks report success as 0 and failure as
 * one of the library's SG_ERR codes. Two helpers give the app its own random bytes and uniform
 * integers.
 */
#include "crypto/crypto_provider.h"

#include "core/errors.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <vector>

namespace {

// Algorithm objects are fetched once; after the fetch they are immutable.
struct Algorithms {
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MD* sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    // Index 0, 1 and 2 match the key lengths 16, 24 and 32 bytes that `pick` maps to them.
    EVP_CIPHER* cbc[3] = {EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr),
                          EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr),
                          EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)};
    EVP_CIPHER* ctr[3] = {EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr),
                          EVP_CIPHER_fetch(nullptr, "AES-192-CTR", nullptr),
                          EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr)};
    ~Algorithms() {
        EVP_MAC_free(hmac);
        EVP_MD_free(sha512);
        for (auto* c : cbc) EVP_CIPHER_free(c);
        for (auto* c : ctr) EVP_CIPHER_free(c);
    }
};
// A function-local static, built at its first call and shared by every thread afterwards.
Algorithms& algorithms() {
    static Algorithms a;
    return a;
}

// The library expects 0 for success, the reverse of RAND_bytes's 1.
int randomFunc(uint8_t* data, size_t len, void*) {
    return RAND_bytes(data, static_cast<int>(len)) == 1 ? 0 : SG_ERR_UNKNOWN;
}

// An HMAC-SHA256 context set up once per thread, copied for every key. Naming the digest looks it up in the
// provider's tables again at every init, which cost more than the MAC itself: a message takes several of them.
// The copy is keyed (with an empty key): only a set-up context can be copied.
EVP_MAC_CTX* hmacTemplate() {
    struct Template {
        EVP_MAC_CTX* ctx = nullptr;
        Template() {
            ctx = EVP_MAC_CTX_new(algorithms().hmac);
            char digest[] = "SHA256";
            OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                   OSSL_PARAM_construct_end()};
            // The template is keyed with an empty key only so that it can be duplicated. If that
            // set-up fails, the context becomes null and every hmacInit reports SG_ERR_UNKNOWN.
            const uint8_t none = 0;
            if (ctx && EVP_MAC_init(ctx, &none, 0, params) != 1) {
                EVP_MAC_CTX_free(ctx);
                ctx = nullptr;
            }
        }
        ~Template() { EVP_MAC_CTX_free(ctx); }
    };
    // Each thread builds its own template, so a duplication never reads a context that another
    // thread is using.
    thread_local Template t;
    return t.ctx;
}

// The duplicate keeps the template's digest, so the init passes only the real key and no
// parameters. The library owns the result until hmacCleanup frees it.
int hmacInit(void** ctx, const uint8_t* key, size_t keyLen, void*) {
    const EVP_MAC_CTX* set = hmacTemplate();
    if (!set) return SG_ERR_UNKNOWN;
    EVP_MAC_CTX* c = EVP_MAC_CTX_dup(set);
    if (!c) return SG_ERR_NOMEM;
    if (EVP_MAC_init(c, key, keyLen, nullptr) != 1) {
        EVP_MAC_CTX_free(c);
        return SG_ERR_UNKNOWN;
    }
    *ctx = c;
    return 0;
}
int hmacUpdate(void* ctx, const uint8_t* data, size_t len, void*) {
    return EVP_MAC_update(static_cast<EVP_MAC_CTX*>(ctx), data, len) == 1 ? 0 : SG_ERR_UNKNOWN;
}
// The buffer fits the largest digest; for SHA-256, n comes back as 32.
int hmacFinal(void* ctx, signal_buffer** out, void*) {
    uint8_t md[EVP_MAX_MD_SIZE];
    size_t n = 0;
    if (EVP_MAC_final(static_cast<EVP_MAC_CTX*>(ctx), md, &n, sizeof md) != 1) return SG_ERR_UNKNOWN;
    *out = signal_buffer_create(md, n);
    // Wiped after the copy into the library's buffer, including when that copy failed.
    OPENSSL_cleanse(md, sizeof md);
    return *out ? 0 : SG_ERR_NOMEM;
}
void hmacCleanup(void* ctx, void*) {
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(ctx));
}

int sha512Init(void** ctx, void*) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    if (!c) return SG_ERR_NOMEM;
    if (EVP_DigestInit_ex(c, algorithms().sha512, nullptr) != 1) {
        EVP_MD_CTX_free(c);
        return SG_ERR_UNKNOWN;
    }
    *ctx = c;
    return 0;
}
int sha512Update(void* ctx, const uint8_t* data, size_t len, void*) {
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), data, len) == 1 ? 0 : SG_ERR_UNKNOWN;
}
// For SHA-512, n comes back as 64. The re-init comes before the output is made, so a failed
// re-init returns an error and gives no buffer.
int sha512Final(void* ctx, signal_buffer** out, void*) {
    auto* c = static_cast<EVP_MD_CTX*>(ctx);
    uint8_t md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (EVP_DigestFinal_ex(c, md, &n) != 1) return SG_ERR_UNKNOWN;
    // The library reuses a finished digest context for the next digest, so it starts over here.
    if (EVP_DigestInit_ex(c, algorithms().sha512, nullptr) != 1) return SG_ERR_UNKNOWN;
    *out = signal_buffer_create(md, n);
    return *out ? 0 : SG_ERR_NOMEM;
}
void sha512Cleanup(void* ctx, void*) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx));
}

// A 24-byte key with CTR gives ctr[1]. A key of any other length than 16, 24 or 32 bytes, or an
// unknown cipher code, gives null.
const EVP_CIPHER* pick(int cipher, size_t keyLen) {
    const int idx = keyLen == 16 ? 0 : keyLen == 24 ? 1 : keyLen == 32 ? 2 : -1;
    if (idx < 0) return nullptr;
    if (cipher == SG_CIPHER_AES_CBC_PKCS5) return algorithms().cbc[idx];
    if (cipher == SG_CIPHER_AES_CTR_NOPADDING) return algorithms().ctr[idx];
    return nullptr;
}

int aes(bool encrypt, signal_buffer** output, int cipher, const uint8_t* key, size_t keyLen, const uint8_t* iv,
        size_t ivLen, const uint8_t* in, size_t inLen) {
    const EVP_CIPHER* c = pick(cipher, keyLen);
    // A 16-byte IV is the AES block size; anything else is rejected before a context is made.
    if (!c || ivLen != 16) return SG_ERR_INVAL;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return SG_ERR_NOMEM;
    int rc = SG_ERR_UNKNOWN;
    // CBC padding adds up to one full block, so a 32-byte plaintext encrypts to 48 bytes. CTR
    // output is exactly inLen.
    std::vector<uint8_t> out(inLen + 16);  // room for one block of padding
    int n1 = 0;
    int n2 = 0;
    // The final step fails on bad padding, which is how a tampered CBC message shows on decryption.
    if (EVP_CipherInit_ex2(ctx, c, key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, cipher == SG_CIPHER_AES_CBC_PKCS5 ? 1 : 0) == 1 &&
        EVP_CipherUpdate(ctx, out.data(), &n1, in, static_cast<int>(inLen)) == 1 &&
        EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1) {
        *output = signal_buffer_create(out.data(), static_cast<size_t>(n1 + n2));
        rc = *output ? 0 : SG_ERR_NOMEM;
    }
    // The whole buffer is wiped on every path, including decrypted plaintext and the bytes left
    // behind by a failed step.
    OPENSSL_cleanse(out.data(), out.size());
    EVP_CIPHER_CTX_free(ctx);
    return rc;
}
int encryptFunc(signal_buffer** o, int c, const uint8_t* k, size_t kl, const uint8_t* iv, size_t ivl, const uint8_t* p,
                size_t pl, void*) {
    return aes(true, o, c, k, kl, iv, ivl, p, pl);
}
int decryptFunc(signal_buffer** o, int c, const uint8_t* k, size_t kl, const uint8_t* iv, size_t ivl, const uint8_t* p,
                size_t pl, void*) {
    return aes(false, o, c, k, kl, iv, ivl, p, pl);
}

}  // namespace

// Value-initialized, so every callback not set here stays null. user_data is null because none of
// these callbacks reads it.
signal_crypto_provider CryptoProvider::table() {
    signal_crypto_provider p{};
    p.random_func = randomFunc;
    p.hmac_sha256_init_func = hmacInit;
    p.hmac_sha256_update_func = hmacUpdate;
    p.hmac_sha256_final_func = hmacFinal;
    p.hmac_sha256_cleanup_func = hmacCleanup;
    p.sha512_digest_init_func = sha512Init;
    p.sha512_digest_update_func = sha512Update;
    p.sha512_digest_final_func = sha512Final;
    p.sha512_digest_cleanup_func = sha512Cleanup;
    p.encrypt_func = encryptFunc;
    p.decrypt_func = decryptFunc;
    p.user_data = nullptr;
    return p;
}

void CryptoProvider::randomBytes(uint8_t* data, std::size_t len) {
    if (RAND_bytes(data, static_cast<int>(len)) != 1) throw AppError("secure random generator failed");
}

// Draws from lo to hi inclusive. The range is computed in 64 bits, so the full 32-bit span gives
// 2^32 without overflow, and then the limit is 2^32 and no draw is rejected.
uint32_t CryptoProvider::uniform(uint32_t lo, uint32_t hi) {
    const uint64_t range = uint64_t(hi) - lo + 1;
    // The largest multiple of `range` that fits 32 bits: draws at or above it are thrown away.
    const uint64_t limit = (uint64_t(1) << 32) - ((uint64_t(1) << 32) % range);
    // For lo 1 and hi 6, the range is 6, 2^32 % 6 is 4 and the limit is 4294967292. The four top
    // draws are rejected, so each result is equally likely.
    for (;;) {
        uint32_t v = 0;
        randomBytes(reinterpret_cast<uint8_t*>(&v), sizeof v);
        if (v < limit) return lo + static_cast<uint32_t>(v % range);
    }
}
