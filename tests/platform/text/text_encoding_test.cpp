// SPDX-License-Identifier: MIT
#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvale::platform::text {
namespace {

// Checks the two text conversions: the lossy repair of UTF-8, and the strict conversion between
// UTF-8 and UTF-16LE. The lossy cases run through both the copying and the in-place function,
// which must agree. The strict functions append to the caller's buffer and report failure through
// their result, so the tests also check what the buffer holds after a refusal.
struct LossyCase {
    char const* name;
    std::string in;
    std::string out;
};

constexpr char const* FFFD = "\xEF\xBF\xBD";

// The decoding that the request proxy applies to every answer body.
TEST(Utf8Lossy, EachMaximalSubpartBecomesOneReplacement)
{
    std::string const r = FFFD;
    // A prefix that could still have become a valid character gives one replacement, so E2 82
    // yields one. E0 allows only A0 to BF next, so in E0 80 80 no byte joins another and each is
    // replaced, three in all. F4 90 80 80 gives four likewise, as F4 allows only 80 to 8F.
    LossyCase const cases[] = {
        { .name = "valid text unchanged", .in = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", .out = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
        { .name = "lone continuation", .in = "a\x80" "b", .out = "a" + r + "b" },
        { .name = "invalid lead", .in = "\xFF\xC0", .out = r + r },
        { .name = "truncated three-byte at end", .in = "x\xE2\x82", .out = "x" + r },
        { .name = "truncated then ascii", .in = "\xE2\x82z", .out = r + "z" },
        { .name = "overlong E0", .in = "\xE0\x80\x80", .out = r + r + r },
        { .name = "surrogate ED A0", .in = "\xED\xA0\x80", .out = r + r + r },
        { .name = "above U+10FFFF", .in = "\xF4\x90\x80\x80", .out = r + r + r + r },
        { .name = "four-byte truncated", .in = "\xF0\x9F\x98", .out = r },
        { .name = "nul kept", .in = std::string("a\0b", 3), .out = std::string("a\0b", 3) },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(platform::text::to_valid_utf8(c.in), c.out) << c.name;
        // The repair in place, which the answers of the page's calls take.
        std::string in_place = c.in;
        platform::text::make_valid_utf8(in_place);
        EXPECT_EQ(in_place, c.out) << c.name << " (in place)";
    }
}

TEST(Utf16, RoundTripLittleEndian)
{
    std::string const text = "Az\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(append_utf16le(text, bytes));
    // U+1F600 lies outside the BMP and becomes the pair D83D DE00, stored low byte first as 3D D8
    // 00 DE.
    std::vector<std::uint8_t> const expected { 'A', 0, 'z', 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE };
    EXPECT_EQ(bytes, expected);
    std::string back;
    ASSERT_TRUE(append_utf8_from_utf16le(bytes, back));
    EXPECT_EQ(back, text);
}

TEST(Utf16, StrictDecoding)
{
    std::string out;
    // In turn: an odd byte count, a high surrogate at the end, a low surrogate with no high one
    // before it, and a high surrogate followed by a plain letter.
    EXPECT_FALSE(append_utf8_from_utf16le(std::vector<std::uint8_t> { 'a', 0, 'b' }, out));
    EXPECT_FALSE(append_utf8_from_utf16le(std::vector<std::uint8_t> { 0x3D, 0xD8 }, out));
    EXPECT_FALSE(append_utf8_from_utf16le(std::vector<std::uint8_t> { 0x00, 0xDE, 'a', 0 }, out));
    EXPECT_FALSE(append_utf8_from_utf16le(std::vector<std::uint8_t> { 0x3D, 0xD8, 'a', 0 }, out));
    // The first and third inputs also contain a decodable 'a', yet a failed call appends nothing.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(append_utf8_from_utf16le(std::vector<std::uint8_t> {}, out));
    EXPECT_TRUE(out.empty());
}

TEST(Utf16, InvalidUtf8IsNotEncoded)
{
    std::vector<std::uint8_t> bytes { 1, 2 };
    // The valid "ab" before the bad byte must not reach the buffer either.
    EXPECT_FALSE(append_utf16le("ab\xFF", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t> { 1, 2 }));
}

}
}
