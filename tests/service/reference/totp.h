#pragma once
// Time-based one-time codes as authenticator apps compute them: HMAC-SHA-1 over the 30-second step count, six
// digits, with the shared secret exchanged as base32.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace totp {

// RFC 4648 base32 without padding, upper case.
QString toBase32(const QByteArray& bytes);
// Accepts upper or lower case, ignores spaces and trailing "="; any other character gives none.
std::optional<QByteArray> fromBase32(const QString& text);
// The code for the step that holds `unixSeconds`, zero-padded to `digits`.
QString code(const QByteArray& secret, std::int64_t unixSeconds, int digits = 6);
// True when `candidate` matches the code of the current step or of one step either side (clock drift).
bool verify(const QByteArray& secret, const QString& candidate, std::int64_t unixSeconds);

}  // namespace totp
