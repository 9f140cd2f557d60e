/*
 * Strict base64 and UTF-8 decoding: input is rejected, never repaired, and base64 must re-encode
 * to exactly the text it came from.
 */
#include "core/codec.h"

#include <QStringDecoder>

namespace codec {

std::optional<QByteArray> fromBase64(QByteArrayView text) {
    // Padding is required, so a length that is not a multiple of four, such as 5, is rejected
    // before Qt sees it.
    if (text.size() % 4 != 0) return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(),
                                                 QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
    // Unused low bits before the padding must be zero ("QUH=" is not "QUE="): one value, one spelling.
    if (result.decoded.toBase64() != text) return std::nullopt;
    return std::move(result.decoded);
}

QByteArray toBase64(QByteArrayView bytes) {
    return bytes.toByteArray().toBase64();
}

std::optional<QString> fromUtf8(QByteArrayView bytes) {
    // Stateless keeps nothing from earlier calls, so hasError reports what went wrong in these
    // bytes alone.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace codec
