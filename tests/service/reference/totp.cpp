/*
 * Implements time-based one-time codes. Secrets travel as base32 text through toBase32 and
 * fromBase32 with a five-bit buffer. code() hashes the 30-second step count with HMAC-SHA-1 using
 * OpenSSL and cuts a decimal code from the MAC. verify() tries the current step and one step to
 * each side.
 */
#include "totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace totp {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::int64_t kStepSeconds = 30;
}  // namespace

QString toBase32(const QByteArray& bytes) {
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (char c : bytes) {
        // Bits accumulate at the low end, and only the low bits are read, so bits shifted out at
        // the top do not matter. One byte 0xFF emits 31 ('7') and leaves three bits; the tail pads
        // them with zeros to 28 ('4'), giving "74".
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0) out += QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

std::optional<QByteArray> fromBase32(const QString& text) {
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    QString cleaned = text;
    cleaned.remove(QLatin1Char(' '));
    while (cleaned.endsWith(QLatin1Char('='))) cleaned.chop(1);
    for (QChar ch : cleaned) {
        const char c = char(ch.toUpper().toLatin1());
        // strchr would find the string's terminating zero for a zero byte, which is what toLatin1
        // gives for characters outside Latin-1. The c != 0 test makes those characters fail
        // instead.
        const char* pos = (c != 0) ? std::strchr(kAlphabet, c) : nullptr;
        if (!pos) return std::nullopt;
        buffer = (buffer << 5) | quint32(pos - kAlphabet);
        bits += 5;
        // Leftover bits fewer than eight at the end are dropped. For example, "74" yields the
        // single byte 0xFF, and its last two bits are discarded.
        if (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

QString code(const QByteArray& secret, std::int64_t unixSeconds, int digits) {
    // Step count: 59 s gives step 1 and 60 s gives step 2. It is then written as eight bytes, most
    // significant first.
    std::uint64_t counter = std::uint64_t(unixSeconds / kStepSeconds);
    unsigned char msg[8];
    for (int i = 7; i >= 0; --i) {
        msg[i] = static_cast<unsigned char>(counter & 0xFF);
        counter >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    HMAC(EVP_sha1(), secret.constData(), int(secret.size()), msg, sizeof msg, mac, &macLen);
    // The low four bits of the last MAC byte choose where four bytes are read. The top bit is
    // masked to keep a 31-bit value. For six digits the modulus is 1'000'000, so 1234567890 gives
    // "567890".
    const int offset = mac[macLen - 1] & 0x0F;
    const std::uint32_t binary = (std::uint32_t(mac[offset] & 0x7F) << 24) | (std::uint32_t(mac[offset + 1]) << 16) |
                                 (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    std::uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    return QStringLiteral("%1").arg(binary % modulus, digits, 10, QLatin1Char('0'));
}

bool verify(const QByteArray& secret, const QString& candidate, std::int64_t unixSeconds) {
    const QString trimmed = candidate.trimmed();
    // The current step is tried first, then the previous one, then the next, so a code up to 30 s
    // early or late is accepted.
    for (std::int64_t drift : {std::int64_t(0), -kStepSeconds, kStepSeconds})
        if (trimmed == code(secret, unixSeconds + drift)) return true;
    return false;
}

}  // namespace totp
