// Argument conversion of the Windows program, built for Windows and run under wine.
#include <gtest/gtest.h>

#include <string>

#include "utils.h"

namespace {

struct Case {
    const char* name;
    std::wstring input;
    std::string expected;
};

std::wstring Repeat(wchar_t c, size_t n) {
    return std::wstring(n, c);
}

TEST(WideToUtf8, ConvertsOrGivesEmptyString) {
    const Case cases[] = {
        {"empty", L"", ""},
        {"ascii", L"--flag=1", "--flag=1"},
        {"latin1", L"h\u00e9llo", "h\xc3\xa9llo"},
        {"cjk", L"\u65e5\u672c\u8a9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"surrogate pair", L"\U0001F600", "\xf0\x9f\x98\x80"},
        {"lone high surrogate",
         L"a\xD800"
         L"b",
         ""},
        {"lone low surrogate", L"\xDC00", ""},
        {"exactly 32767 units", Repeat(L'a', 32767), std::string(32767, 'a')},
        {"longer than 32767 units is cut", Repeat(L'a', 40000), std::string(32767, 'a')},
        // The cut at 32,767 units can split a surrogate pair; the remaining lone
        // high surrogate makes the whole argument empty (an invalid argument becomes "").
        {"cut through a surrogate pair", Repeat(L'a', 32766) + L"\U0001F600", ""},
        {"pair ending exactly at the cap", Repeat(L'a', 32765) + L"\U0001F600",
         std::string(32765, 'a') + "\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(WideToUtf8(c.input.c_str()), c.expected) << c.name;
}

TEST(WideToUtf8, MissingArgumentGivesEmptyString) {
    EXPECT_EQ(WideToUtf8(nullptr), "");
}

}  // namespace
