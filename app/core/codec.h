#pragma once
// Strict decoders for outside input: anything malformed gives none, never a best-effort guess.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace codec {

// Standard base64 alphabet with padding; any other character, or a bad length, gives none.
std::optional<QByteArray> fromBase64(QByteArrayView text);
QByteArray toBase64(QByteArrayView bytes);

// UTF-8 that is well formed throughout; any ill-formed byte sequence gives none.
std::optional<QString> fromUtf8(QByteArrayView bytes);

}  // namespace codec
