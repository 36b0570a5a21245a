// SPDX-License-Identifier: MIT
#include "app/window_state/placement_format.hpp"
#include "app/window_state/placement_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvale::app {
namespace {

using namespace std::string_literals;

// Checks the text form of a placement in both directions. Tables of texts go through
// `read_placement`: the accepted ones must give an exact placement, the refused ones nothing. Each
// refused text is built by `changed` from one of two valid samples, which a separate test proves
// readable. The remaining tests tie the array form to the order of `PLACEMENT_FIELDS` and check
// that what `placement_text` writes is compact, sorted and read back unchanged.
struct ReadCase {
    char const* name;
    std::string text;
    std::optional<Placement> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `ReadCase`. Failures then show the case's name instead of the raw bytes of the struct.
void PrintTo(ReadCase const& c, std::ostream* out) { *out << c.name; }

// What the reader makes of a text, as the cases write it: the placement, or
// none when it refuses the text.
std::optional<Placement> placement_in(std::string_view text)
{
    // Turned into a plain optional so that the tables can compare with either a placement or
    // nullopt.
    auto const read = read_placement(text);
    return read ? std::optional(*read) : std::nullopt;
}

class ReadPlacement : public testing::TestWithParam<ReadCase> { };

TEST_P(ReadPlacement, GivesTheFiveValuesOrNothing)
{
    auto const& c = GetParam();
    // The text is printed on failure because the generated test names carry no more than an index.
    EXPECT_EQ(placement_in(c.text), c.expected) << c.text;
}

Placement const SAMPLE { .x = 1, .y = 2, .w = 800, .h = 600, .maximized = true };
// Differs from `SAMPLE` in the flag alone, so a reader that ignored or fixed `maximized` would
// fail one of the two.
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

// Every refused text is one of these two valid samples with exactly one
// change, so each case is refused for the reason it names and for no other.
constexpr std::string_view VALID_OBJECT = R"({"x":1,"y":2,"w":800,"h":600,"maximized":true})";
constexpr std::string_view VALID_ARRAY = "[1,2,800,600,false]";

struct Change {
    char const* name;
    // A view is enough here, as both samples are constants that outlive the cases.
    std::string_view sample;
    std::string from;   // occurs exactly once in the sample
    // A string and not a C string, since some replacements contain a NUL byte that must not cut
    // them short.
    std::string to;
};

void PrintTo(Change const& c, std::ostream* out) { *out << c.name; }

std::string changed(Change const& c)
{
    // For example, from `"x":1` to `"X":1` turns the object sample into one that lacks x and has
    // an unknown X instead.
    auto const at = c.sample.find(c.from);
    EXPECT_NE(at, std::string_view::npos) << c.name;
    // If the first search found nothing, `at + 1` wraps to 0 and this search finds nothing either,
    // so just the expectation above reports the mistake.
    EXPECT_EQ(c.sample.find(c.from, at + 1), std::string_view::npos) << c.name << ": the change is not unique";
    std::string text(c.sample);
    // Without this guard `replace` would throw for a position past the end, and the named failure
    // above would be followed by an exception.
    if (at != std::string_view::npos)
        text.replace(at, c.from.size(), c.to);
    return text;
}

class RefusePlacement : public testing::TestWithParam<Change> { };

// The refusals mean something only if the unchanged samples are readable; otherwise every case
// below would pass for the wrong reason. It has a suite name of its own because GoogleTest does
// not let TEST and TEST_P share one.
TEST(RefusePlacementSamples, AreAccepted)
{
    EXPECT_EQ(read_placement(VALID_OBJECT), SAMPLE);
    EXPECT_EQ(read_placement(VALID_ARRAY), SAMPLE_NORMAL);
}

TEST_P(RefusePlacement, GivesNothingForOneChangeToAValidSample)
{
    auto const text = changed(GetParam());
    // Catches an entry whose replacement equals the original, which would test the valid sample
    // itself.
    EXPECT_NE(text, GetParam().sample);
    EXPECT_EQ(placement_in(text), std::nullopt) << text;
}

// Strings beside the views, because the nested case joins the sample to literals with `+`, and
// `from` is a string as well.
std::string const OBJECT(VALID_OBJECT);
std::string const ARRAY(VALID_ARRAY);

// Several groups go beyond plain JSON syntax. A repeated key is refused even with equal values.
// Numbers must be written as plain integers: 1.0, 1e2 and -0 are valid JSON but refused. Ranges
// are tested one step outside: 4294967296 for a size, 2147483648 and -2147483649 for a position.
// Skipped members are still checked in full, down to nested syntax, control characters and UTF-8.
// The NUL cases need the `s` suffix, which keeps the bytes after the NUL, so a reader that stopped
// at the first NUL would wrongly accept them.
INSTANTIATE_TEST_SUITE_P(Refused, RefusePlacement,
    testing::Values(
        Change { "empty file", VALID_OBJECT, OBJECT, "" },
        Change { "only blanks", VALID_OBJECT, OBJECT, " \n" },
        Change { "a string", VALID_OBJECT, OBJECT, R"("x")" },
        Change { "a number", VALID_OBJECT, OBJECT, "1" },
        Change { "true", VALID_OBJECT, OBJECT, "true" },
        Change { "null", VALID_OBJECT, OBJECT, "null" },
        Change { "empty object", VALID_OBJECT, OBJECT, "{}" },
        Change { "empty array", VALID_ARRAY, ARRAY, "[]" },
        Change { "placement nested one level down", VALID_OBJECT, OBJECT, R"({"p":)" + OBJECT + "}" },
        Change { "repeated x", VALID_OBJECT, R"("x":1,)", R"("x":1,"x":1,)" },
        Change { "missing maximized", VALID_OBJECT, R"(,"maximized":true)", "" },
        Change { "key X instead of x", VALID_OBJECT, R"("x":1)", R"("X":1)" },
        Change { "key with a NUL after x", VALID_OBJECT, R"("x":1)", R"("x\u0000":1)" },
        Change { "unquoted key", VALID_OBJECT, R"("x":1)", "x:1" },
        Change { "w of -1", VALID_OBJECT, R"("w":800)", R"("w":-1)" },
        Change { "h beyond 32 bits", VALID_OBJECT, R"("h":600)", R"("h":4294967296)" },
        Change { "x of 2^31", VALID_OBJECT, R"("x":1)", R"("x":2147483648)" },
        Change { "y below -2^31", VALID_OBJECT, R"("y":2)", R"("y":-2147483649)" },
        Change { "x beyond 64 bits", VALID_OBJECT, R"("x":1)", R"("x":123456789012345678901234567890)" },
        Change { "x written 1.0", VALID_OBJECT, R"("x":1)", R"("x":1.0)" },
        Change { "x written 1e2", VALID_OBJECT, R"("x":1)", R"("x":1e2)" },
        Change { "x written -0", VALID_OBJECT, R"("x":1)", R"("x":-0)" },
        Change { "w written -0", VALID_OBJECT, R"("w":800)", R"("w":-0)" },
        Change { "x written 01", VALID_OBJECT, R"("x":1)", R"("x":01)" },
        Change { "x written +1", VALID_OBJECT, R"("x":1)", R"("x":+1)" },
        Change { "x as a string", VALID_OBJECT, R"("x":1)", R"("x":"1")" },
        Change { "x as an array", VALID_OBJECT, R"("x":1)", R"("x":[1])" },
        Change { "maximized of 1", VALID_OBJECT, R"("maximized":true)", R"("maximized":1)" },
        Change { "maximized of null", VALID_OBJECT, R"("maximized":true)", R"("maximized":null)" },
        Change { "maximized as a string", VALID_OBJECT, R"("maximized":true)", R"("maximized":"true")" },
        Change { "byte-order mark", VALID_OBJECT, "{", "\xEF\xBB\xBF{" },
        Change { "trailing comma", VALID_OBJECT, "true}", "true,}" },
        Change { "text after the closing brace", VALID_OBJECT, "}", "}x" },
        Change { "a second value after the first", VALID_OBJECT, "}", "} {}" },
        Change { "unterminated string in a skipped member", VALID_OBJECT, "true}", R"(true,"a":"b})" },
        Change { "control character in a skipped string", VALID_OBJECT, "true}", "true,\"a\":\"b\tc\"}" },
        Change { "syntax error deep in a skipped member", VALID_OBJECT, "true}", R"(true,"a":[{"b":[1,]}]})" },
        Change { "invalid UTF-8 in a skipped string", VALID_OBJECT, "true}", "true,\"a\":\"\xC3\x28\"}" },
        Change { "NUL byte between blanks after the object", VALID_OBJECT, "}", "} \0 "s },
        Change { "form feed before the value", VALID_ARRAY, "[", "\f[" },
        Change { "comment before the value", VALID_ARRAY, "[", "/*c*/[" },
        Change { "NUL byte after the value", VALID_ARRAY, "]", "]\0"s },
        Change { "NUL byte then more text after the value", VALID_ARRAY, "]", "]\0garbage"s },
        Change { "array of four", VALID_ARRAY, ",false]", "]" },
        Change { "array of six", VALID_ARRAY, "false]", "false,0]" },
        Change { "array with a nested value", VALID_ARRAY, "false]", "[false]]" },
        Change { "array in the wrong order", VALID_ARRAY, "600,false", "false,600" }),
    [](auto const& info) { return "case" + std::to_string(info.index); });

TEST(PlacementFields, TheArrayFormFollowsTheTableOrder)
{
    // Each array position fills the field of the same row, and only it.
    ASSERT_EQ(PLACEMENT_FIELDS.size(), 5u);
    // Five different values, so two swapped rows would show in the result.
    auto const read = read_placement("[-3,4,5,6,true]");
    ASSERT_TRUE(read);
    std::vector<std::string> filled;
    for (auto const& field : PLACEMENT_FIELDS) {
        // The member pointers differ in type, so the table holds them in a variant and `visit`
        // applies whichever one the row has. `to_string` turns the flag into a number, which is
        // why true appears as maximized=1.
        std::visit([&](auto member) { filled.push_back(std::string(field.key) + "=" + std::to_string((*read).*member)); }, field.member);
    }
    EXPECT_EQ(filled, (std::vector<std::string> { "x=-3", "y=4", "w=5", "h=6", "maximized=1" }));
}

TEST(PlacementText, IsCompactWithSortedKeys)
{
    // Written keys are in alphabetical order, h first, unlike the field table, which starts with
    // x. The comparison is exact, so a change of order or spacing fails here and in the tests that
    // compare the saved file.
    EXPECT_EQ(placement_text({ .x = -7, .y = 0, .w = 1100, .h = 760, .maximized = false }),
        R"({"h":760,"maximized":false,"w":1100,"x":-7,"y":0})");
    EXPECT_EQ(placement_text({ .x = 3, .y = 4, .w = 5, .h = 6, .maximized = true }),
        R"({"h":6,"maximized":true,"w":5,"x":3,"y":4})");
}

TEST(PlacementText, EveryWrittenTextReadsBackUnchanged)
{
    using I = std::numeric_limits<std::int32_t>;
    using U = std::numeric_limits<std::uint32_t>;
    // The extremes sit in different fields from row to row, so a value passed through too narrow
    // or wrongly signed a type would change. Sizes of 0 must survive too: the format does not
    // judge whether a size is usable.
    Placement const cases[] = {
        { .x = 0, .y = 0, .w = 0, .h = 0, .maximized = false },
        { .x = -7, .y = 0, .w = 1100, .h = 760, .maximized = false },
        { .x = -1920, .y = -1080, .w = 1200, .h = 800, .maximized = true },
        { .x = I::min(), .y = I::max(), .w = U::max(), .h = 1, .maximized = true },
        { .x = I::max(), .y = I::min(), .w = 0, .h = U::max(), .maximized = false },
    };
    for (auto const& placement : cases) {
        auto const text = placement_text(placement);
        // Compares against blanks and line breaks anywhere in the text, a final line break
        // included.
        EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string::npos) << text;
        EXPECT_EQ(read_placement(text), placement) << text;
    }
}

}
}
