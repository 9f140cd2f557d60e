// The strict base64 and UTF-8 decoders: whatever they accept writes back to the same bytes.
#include "core/codec.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView input = fuzz::bytes(data, size);
    if (auto decoded = codec::fromBase64(input)) {
        fuzz::check(codec::toBase64(*decoded) == input, "accepted base64 that is not canonical");
    }
    if (auto text = codec::fromUtf8(input)) {
        // A leading byte order mark is text like any other, so it comes back too.
        fuzz::check(text->toUtf8() == input, "accepted UTF-8 that does not write back to itself");
    }
    return 0;
}
