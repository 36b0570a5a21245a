// SPDX-License-Identifier: MIT
#include "net/ascii.hpp"

#include <gtest/gtest.h>

using namespace quorvale::net;

// Checks the ASCII helpers with a table of string pairs and with all 256 byte values, so that
// bytes outside ASCII are covered as well as letters and digits.
TEST(Ascii, CaseFoldsOnlyLetters)
{
    struct Case {
        char const* a;
        char const* b;
        bool equal;
    };
    Case const cases[] = {
        { "ETag", "etag", true },
        { "Content-Type", "CONTENT-TYPE", true },
        { "", "", true },
        { "a", "", false },
        { "ab", "abc", false },
        // Bytes 0x20 apart that are no pair of letters stay different.
        { "a^b", "a~b", false },
        { "@", "`", false },
        { "[", "{", false },
        { "Content\rType", "Content-Type", false },
        { "\xC3\x84", "\xC3\xA4", false },
        { "\xC4", "\xE4", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    for (int c = 0; c < 256; ++c) {
        auto const ch = static_cast<char>(c);
        bool const upper = c >= 'A' && c <= 'Z';
        // 'A' is 65 and 'a' is 97, hence the 32; a byte outside A to Z, such as 0xC4, comes back
        // as it was.
        EXPECT_EQ(ascii_lower(ch), upper ? static_cast<char>(c + 32) : ch) << c;
        EXPECT_EQ(is_ascii_alpha(ch), upper || (c >= 'a' && c <= 'z')) << c;
    }
}

TEST(Ascii, HexDigitsOfEitherCase)
{
    std::string const digits = "0123456789abcdef";
    for (int c = 0; c < 256; ++c) {
        auto const ch = static_cast<char>(c);
        // Folding the byte first lets one lower-case list serve both cases: 'F' becomes 'f', found
        // at 15.
        auto const at = digits.find(ascii_lower(ch));
        int const expected = at == std::string::npos ? -1 : static_cast<int>(at);
        EXPECT_EQ(hex_digit_value(ch), expected) << c;
        EXPECT_EQ(is_hex_digit(ch), expected >= 0) << c;
    }
}
