// Theme tokens from JSON text (the "active_theme" preference, the account's theme): either JsonError or tokens whose
// JSON form reads back to the same tokens.
#include "fuzz_input.h"
#include "theme/theme_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ThemeTokens tokens;
    try {
        tokens = ThemeTokens::decode(fuzz::bytes(data, size));
    } catch (const JsonError&) {
        return 0;
    }
    const QByteArray text = tokens.encode();
    const ThemeTokens again = ThemeTokens::decode(text);
    fuzz::check(again.encode() == text, "encoded tokens do not read back to themselves");
    return 0;
}
