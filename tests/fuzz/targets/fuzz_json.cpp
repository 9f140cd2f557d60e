// The ordered JSON layer: any text either fails with JsonError or gives a value whose compact form reads back to the
// same value and the same text (key order, 12 vs 12.0 and big integers kept).
#include "core/json.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json value;
    try {
        value = json::parse(fuzz::bytes(data, size));
    } catch (const JsonError&) {
        return 0;
    }
    const QByteArray text = json::serialize(value);  // a value read from text can always be written
    const Json again = json::parse(text);
    fuzz::check(json::serialize(again) == text, "compact form does not read back to itself");
    fuzz::check(std::string(json::typeName(again)) == json::typeName(value), "type changed on the way back");
    if (auto digits = json::integerDigits(value)) {
        fuzz::check(json::integerDigits(again) == digits, "integer digits changed on the way back");
    }
    if (value.is_object()) {
        // The strict readers on every key: each either gives a value or fails with JsonError.
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();
            try {
                (void)json::optString(value, key);
            } catch (const JsonError&) {
            }
            try {
                (void)json::optInt(value, key);
            } catch (const JsonError&) {
            }
            try {
                (void)json::optBool(value, key);
            } catch (const JsonError&) {
            }
            try {
                (void)json::optObjectAt(value, key);
            } catch (const JsonError&) {
            }
            try {
                (void)json::optArray(value, key);
            } catch (const JsonError&) {
            }
        }
    }
    return 0;
}
