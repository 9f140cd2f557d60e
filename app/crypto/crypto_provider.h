#pragma once
// The primitives the Signal library asks its host for (HMAC-SHA256, SHA-512, AES-CBC with PKCS#5 padding,
// AES-CTR, random bytes), on OpenSSL 3, and the secure random numbers the service draws itself.

extern "C" {
#include <signal_protocol.h>
}

#include <cstddef>
#include <cstdint>

class CryptoProvider {
public:
    // The callback table handed to the library's context.
    static signal_crypto_provider table();

    // Bytes from the operating system's secure generator; throws AppError when the generator fails.
    static void randomBytes(uint8_t* data, std::size_t len);
    // A uniform integer in [lo, hi], by rejection sampling (a plain modulo would favour the low values).
    static uint32_t uniform(uint32_t lo, uint32_t hi);
};
