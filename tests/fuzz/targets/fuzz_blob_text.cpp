// A stored encryption blob as BlobKv reads it: any text either gives a map of texts or fails with StorageError.
// A map that was read is written as the same text json::serialize gives for it, and reads back unchanged.
// The first byte picks how the rest becomes text: as UTF-8 ('8'), or as UTF-16 code units, lone surrogates and all.
#include "core/errors.h"
#include "core/json.h"
#include "crypto/blob_text.h"
#include "fuzz_input.h"

#include <cstring>

namespace {

const QString kKey = QStringLiteral("signal_sessions");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    QString text;
    if (data[0] == '8') {
        text = QString::fromUtf8(rest, qsizetype(size - 1));
    } else {
        text.resize(qsizetype((size - 1) / 2));
        std::memcpy(text.data(), rest, size_t(text.size()) * sizeof(QChar));
    }
    blob_text::Map map;
    try {
        map = blob_text::decode(kKey, text);
    } catch (const StorageError&) {
        return 0;
    }
    const QString written = blob_text::serialize(map);
    Json object = Json::object();
    for (const auto& [k, v] : map) object[json::toStd(k)] = json::toStd(v);
    fuzz::check(written.toUtf8() == json::serialize(object), "the blob's text differs from its JSON text");
    fuzz::check(blob_text::decode(kKey, written) == map, "the map changed on rewrite");
    return 0;
}
