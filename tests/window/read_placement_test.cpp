// SPDX-License-Identifier: MIT
#include "app/placement_text.hpp"
#include "app/read_placement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace quorvale::app {
namespace {

using namespace std::string_literals;

// One input for read_placement and the result it must give. A case that leaves out `expected` gets
// an empty optional, which means the text must be refused; the whole Refused list below relies on
// that.
struct ReadCase {
    char const* name;
    // Held as a std::string so that its length counts and a NUL byte can be part of it. A plain
    // literal is cut at its first NUL, so the cases with one are written with the `s` suffix.
    std::string text;
    std::optional<Placement> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. It puts the readable name into the output, since the generated test names carry only
// an index.
void PrintTo(ReadCase const& c, std::ostream* out) { *out << c.name; }

class ReadPlacement : public testing::TestWithParam<ReadCase> { };

// The whole optional is compared, so a refused text must give no placement at all, and an accepted
// one must match in all five fields.
TEST_P(ReadPlacement, GivesTheFiveValuesOrNothing)
{
    auto const& c = GetParam();
    EXPECT_EQ(read_placement(c.text), c.expected) << c.text;
}

// The four numbers differ from each other, so a reader that swaps two fields, say w and h, cannot
// pass by chance.
Placement const SAMPLE { .x = 1, .y = 2, .w = 800, .h = 600, .maximized = true };
Placement const SAMPLE_NORMAL { .x = 1, .y = 2, .w = 800, .h = 600, .maximized = false };

INSTANTIATE_TEST_SUITE_P(Accepted, ReadPlacement,
    testing::Values(
        ReadCase { .name = "members in another order with an extra nested member and a final line break",
            .text = R"({"y":2,"x":1,"maximized":true,"w":800,"extra":[5,{"a":null}],"h":600})"
                    "\n",
            .expected = SAMPLE },
        ReadCase { .name = "array of five", .text = "[1,2,800,600,false]", .expected = SAMPLE_NORMAL },
        ReadCase { .name = "the five keys inside a skipped member do not count",
            .text = R"({"x":1,"y":2,"w":800,"h":600,"maximized":false,"old":{"x":9,"y":9,"w":9,"h":9,"maximized":true,"x":[]}})",
            .expected = SAMPLE_NORMAL },
        ReadCase { .name = "blanks of every allowed kind around the value",
            .text = " \t\r\n{\"h\":600,\"maximized\":true,\"w\":800,\"x\":1,\"y\":2}\r\n\t ",
            .expected = SAMPLE },
        ReadCase { .name = "escaped key", .text = R"({"\u0078":1,"y":2,"w":800,"h":600,"maximized":true})", .expected = SAMPLE },
        ReadCase { .name = "negative position",
            .text = R"({"h":760,"maximized":false,"w":1100,"x":-7,"y":-2147483648})",
            .expected = Placement { .x = -7, .y = std::numeric_limits<std::int32_t>::min(), .w = 1100, .h = 760 } },
        ReadCase { .name = "largest values",
            .text = R"({"h":4294967295,"maximized":false,"w":4294967295,"x":2147483647,"y":0})",
            .expected = Placement { .x = std::numeric_limits<std::int32_t>::max(), .y = 0, .w = 4294967295u, .h = 4294967295u } },
        ReadCase { .name = "skipped members may hold any well-formed value",
            .text = R"({"X":"x","note":"caf\u00e9 ✓","n":1.5e3,"b":false,"z":null,"x":1,"y":2,"w":800,"h":600,"maximized":true})",
            .expected = SAMPLE }),
    [](auto const& info) { return "case" + std::to_string(info.index); });

// Many texts here are an accepted one with a single thing changed, so the refusal can be put down
// to that change. Numbers sit one step past a limit: h of 4294967296 would wrap to 0 in 32 bits,
// and must be refused instead. 1.0, 1e2 and -0 are valid JSON but still no integers for this
// reader, while 01 and +1 are not JSON at all. "[1,2,800,600,false]\0"s is 20 bytes long; without
// the suffix it would be the 19 bytes that the Accepted list takes.
INSTANTIATE_TEST_SUITE_P(Refused, ReadPlacement,
    testing::Values(
        ReadCase { .name = "empty file", .text = "" },
        ReadCase { .name = "only blanks", .text = " \n" },
        ReadCase { .name = "a string", .text = R"("x")" },
        ReadCase { .name = "a number", .text = "1" },
        ReadCase { .name = "true", .text = "true" },
        ReadCase { .name = "null", .text = "null" },
        ReadCase { .name = "repeated x", .text = R"({"x":1,"x":1,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "missing maximized", .text = R"({"x":1,"y":2,"w":800,"h":600})" },
        ReadCase { .name = "key X instead of x", .text = R"({"X":1,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "key with a NUL after x", .text = R"({"x\u0000":1,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "w of -1", .text = R"({"x":1,"y":2,"w":-1,"h":600,"maximized":true})" },
        ReadCase { .name = "h beyond 32 bits", .text = R"({"x":1,"y":2,"w":800,"h":4294967296,"maximized":true})" },
        ReadCase { .name = "x of 2^31", .text = R"({"x":2147483648,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "y below -2^31", .text = R"({"x":1,"y":-2147483649,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "x beyond 64 bits", .text = R"({"x":123456789012345678901234567890,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "x written 1.0", .text = R"({"x":1.0,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "x written 1e2", .text = R"({"x":1e2,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "x written -0", .text = R"({"x":-0,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "w written -0", .text = R"({"x":1,"y":2,"w":-0,"h":600,"maximized":true})" },
        ReadCase { .name = "x written 01", .text = R"({"x":01,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "x written +1", .text = R"({"x":+1,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "x as a string", .text = R"({"x":"1","y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "x as an array", .text = R"({"x":[1],"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "maximized of 1", .text = R"({"x":1,"y":2,"w":800,"h":600,"maximized":1})" },
        ReadCase { .name = "maximized of null", .text = R"({"x":1,"y":2,"w":800,"h":600,"maximized":null})" },
        ReadCase { .name = "maximized as a string", .text = R"({"x":1,"y":2,"w":800,"h":600,"maximized":"true"})" },
        ReadCase { .name = "byte-order mark", .text = "\xEF\xBB\xBF{\"x\":1,\"y\":2,\"w\":800,\"h\":600,\"maximized\":true}" },
        ReadCase { .name = "trailing comma", .text = R"({"x":1,"y":2,"w":800,"h":600,"maximized":true,})" },
        ReadCase { .name = "text after the closing brace", .text = R"({"x":1,"y":2,"w":800,"h":600,"maximized":true}x)" },
        ReadCase { .name = "a second value after the first", .text = R"({"x":1,"y":2,"w":800,"h":600,"maximized":true} {})" },
        ReadCase { .name = "unquoted key", .text = R"({x:1,"y":2,"w":800,"h":600,"maximized":true})" },
        ReadCase { .name = "unterminated string", .text = R"({"x":1,"y":2,"w":800,"h":600,"maximized":true,"a":"b})" },
        ReadCase { .name = "control character in a skipped string", .text = "{\"x\":1,\"y\":2,\"w\":800,\"h\":600,\"maximized\":true,\"a\":\"b\tc\"}" },
        ReadCase { .name = "syntax error deep in a skipped member", .text = R"({"x":1,"y":2,"w":800,"h":600,"maximized":true,"a":[{"b":[1,]}]})" },
        ReadCase { .name = "invalid UTF-8 in a skipped string", .text = "{\"x\":1,\"y\":2,\"w\":800,\"h\":600,\"maximized\":true,\"a\":\"\xC3\x28\"}" },
        ReadCase { .name = "form feed before the value", .text = "\f[1,2,800,600,false]" },
        ReadCase { .name = "NUL byte after the value", .text = "[1,2,800,600,false]\0"s },
        ReadCase { .name = "NUL byte then more text after the value", .text = "[1,2,800,600,false]\0garbage"s },
        ReadCase { .name = "NUL byte between blanks after the object",
            .text = "{\"h\":600,\"maximized\":true,\"w\":800,\"x\":1,\"y\":2} \0 "s },
        ReadCase { .name = "comment", .text = "/*c*/[1,2,800,600,false]" },
        ReadCase { .name = "array of four", .text = "[1,2,800,600]" },
        ReadCase { .name = "array of six", .text = "[1,2,800,600,false,0]" },
        ReadCase { .name = "array with a nested value", .text = "[1,2,800,600,[false]]" },
        ReadCase { .name = "array in the wrong order", .text = "[1,2,800,false,600]" },
        ReadCase { .name = "empty object", .text = "{}" },
        ReadCase { .name = "empty array", .text = "[]" },
        ReadCase { .name = "placement nested one level down", .text = R"({"p":{"x":1,"y":2,"w":800,"h":600,"maximized":true}})" }),
    [](auto const& info) { return "case" + std::to_string(info.index); });

TEST(PlacementText, IsCompactWithSortedKeys)
{
    // The exact bytes matter beyond this test: the kill test compares a saved file with
    // placement_text of what it read back, so blanks or another key order on one side would fail
    // there.
    EXPECT_EQ(placement_text({ .x = -7, .y = 0, .w = 1100, .h = 760, .maximized = false }),
        R"({"h":760,"maximized":false,"w":1100,"x":-7,"y":0})");
    EXPECT_EQ(placement_text({ .x = 3, .y = 4, .w = 5, .h = 6, .maximized = true }),
        R"({"h":6,"maximized":true,"w":5,"x":3,"y":4})");
}

TEST(PlacementText, EveryWrittenTextReadsBackUnchanged)
{
    using I = std::numeric_limits<std::int32_t>;
    using U = std::numeric_limits<std::uint32_t>;
    // Between them the rows take x and y to both ends of their range, and w and h to the largest
    // value. A w of 4294967295 must be written unsigned, since as -1 the reader would refuse it.
    // Sizes of 0 read back too: the reader checks whether a value fits its field, not whether a
    // window could use it.
    Placement const cases[] = {
        { .x = 0, .y = 0, .w = 0, .h = 0, .maximized = false },
        { .x = -7, .y = 0, .w = 1100, .h = 760, .maximized = false },
        { .x = -1920, .y = -1080, .w = 1200, .h = 800, .maximized = true },
        { .x = I::min(), .y = I::max(), .w = U::max(), .h = 1, .maximized = true },
        { .x = I::max(), .y = I::min(), .w = 0, .h = U::max(), .maximized = false },
    };
    for (auto const& placement : cases) {
        auto const text = placement_text(placement);
        // Compactness is checked here for extreme values as well, not just for the two texts
        // spelled out above.
        EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string::npos) << text;
        // An empty optional never equals a placement, so a text that the reader refuses fails here
        // just like one that comes back changed.
        EXPECT_EQ(read_placement(text), placement) << text;
    }
}

}
}
