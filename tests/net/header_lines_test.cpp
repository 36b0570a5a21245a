// SPDX-License-Identifier: MIT
#include "net/header_lines.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace quorvale::net {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Runs read_head_line over heads given as lists of lines and compares the resulting fields with
// tables. One group of cases feeds all lines and looks at the fields alone; another stops at the
// line that ends the head and also counts what came after it; the last checks the kind returned
// for single lines. A head's lines share one field list, which starts empty, because a folded line
// changes the field before it and a status line clears the list.
struct HeadCase {
    char const* name;
    std::vector<std::string> lines;
    Fields expected;
};

// Ignores the returned kind and goes on past an end line, so that one table row can hold an
// interim answer, its blank line and the final answer.
Fields read_all(std::vector<std::string> const& lines)
{
    std::vector<HttpHeader> headers;
    for (auto const& line : lines)
        read_head_line(line, headers);
    Fields out;
    for (auto const& header : headers)
        out.emplace_back(header.name, header.value);
    return out;
}

TEST(HeadLines, ReadsFieldsFoldsAndDropsAsTheTableSays)
{
    // In the folding row "one" is stored first; "two" and "three" then lose the blanks on both
    // sides and are joined on with one space each.
    HeadCase const cases[] = {
        { .name = "plain fields keep their order and lose the blanks around the value",
            .lines = { "ETag:  \"a\" \r\n", "Content-Type:text/plain\r\n" },
            .expected = { { "ETag", "\"a\"" }, { "Content-Type", "text/plain" } } },
        { .name = "a folded line continues the value with one blank",
            .lines = { "X-Long: one\r\n", " \t two \r\n", "\tthree\r\n" },
            .expected = { { "X-Long", "one two three" } } },
        { .name = "folded onto an empty value it is the value, with no blank in front",
            .lines = { "ETag:\r\n", " \"x\"\r\n" },
            .expected = { { "ETag", "\"x\"" } } },
        { .name = "a blank folded line adds nothing",
            .lines = { "ETag: \"x\"\r\n", " \t\r\n" },
            .expected = { { "ETag", "\"x\"" } } },
        { .name = "a folded line before any field is dropped",
            .lines = { " stray\r\n", "A: 1\r\n" },
            .expected = { { "A", "1" } } },
        { .name = "lines without a name are dropped",
            .lines = { ": no name\r\n", "no colon\r\n", "B: 2\r\n" },
            .expected = { { "B", "2" } } },
        { .name = "a status line drops the interim answer's fields",
            .lines = { "Link: </a>\r\n", "HTTP/1.1 200 OK\r\n", "C: 3\r\n" },
            .expected = { { "C", "3" } } },
        { .name = "an HTTP/2 head: a status line without a reason, lower-case names",
            .lines = { "HTTP/2 103 \r\n", "link: </a>\r\n", "\r\n", "HTTP/2 200 \r\n", "etag: \"h2\"\r\n", "set-cookie: a=1\r\n" },
            .expected = { { "etag", "\"h2\"" }, { "set-cookie", "a=1" } } },
        { .name = "a value may hold colons and an empty one stays empty",
            .lines = { "Date: Mon, 01 Jan 2024 10:00:00 GMT\r\n", "Empty:\r\n" },
            .expected = { { "Date", "Mon, 01 Jan 2024 10:00:00 GMT" }, { "Empty", "" } } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_all(c.lines), c.expected) << c.name;
}

// What a transfer takes as the answer's head: the fields read up to the line
// that ends it, and how many lines came after that line.
struct Head {
    Fields fields;
    // Zero both when the end line was the last one and when no end line came at all.
    std::size_t lines_after_end { 0 };
    // Compares the count along with the fields, so a head that ends too early fails even where the
    // fields agree.
    bool operator==(Head const&) const = default;
};

void PrintTo(Head const& head, std::ostream* out)
{
    *out << testing::PrintToString(head.fields) << " with " << head.lines_after_end << " lines after the end";
}

// Stops at the first line that reads as the end and does not count it: with four lines and the end
// at index 1, 4 - 1 - 1 = 2 lines are left over.
Head read_until_end(std::vector<std::string> const& lines)
{
    std::vector<HttpHeader> headers;
    std::size_t read = 0;
    while (read < lines.size() && read_head_line(lines[read], headers) != HeadLine::End)
        ++read;
    // Without an end line read equals the number of lines, and the unsigned subtraction would wrap
    // around to a huge count; hence the case for 0.
    Head head { .fields = {}, .lines_after_end = read < lines.size() ? lines.size() - read - 1 : 0 };
    for (auto const& header : headers)
        head.fields.emplace_back(header.name, header.value);
    return head;
}

struct EndCase {
    char const* name;
    std::vector<std::string> lines;
    Head expected;
};

// Optional white space is space and tab; a CR anywhere but in the line break
// stays in the value, so the value's readers refuse it. The head ends where
// libcurl ends it (libcurl 7.88, measured: a line that begins with CR or LF),
// and nowhere else.
TEST(HeadLines, TrimsOnlySpacesAndTabsAndEndsTheHeadWhereLibcurlDoes)
{
    // Rows that leave out lines_after_end expect 0: their last line is the one that ends the head,
    // so no line before it may do so.
    EndCase const cases[] = {
        { .name = "a CR before the line break stays in the value",
            .lines = { "ETag: \"c\"\r\r\n", "\r\n" },
            .expected = { .fields = { { "ETag", "\"c\"\r" } } } },
        { .name = "a CR in front of the value stays in it",
            .lines = { "ETag:\r\"l\"\r\n", "\r\n" },
            .expected = { .fields = { { "ETag", "\r\"l\"" } } } },
        { .name = "spaces and tabs around the value go, other control bytes stay",
            .lines = { "X: \t \x0bv\x0c \t\r\n", "\r\n" },
            .expected = { .fields = { { "X", "\x0bv\x0c" } } } },
        { .name = "a line of blanks is a folded line: the head goes on to the ETag after it",
            .lines = { "A: 1\r\n", " \t\r\n", "ETag: \"after\"\r\n", "\r\n" },
            .expected = { .fields = { { "A", "1" }, { "ETag", "\"after\"" } } } },
        { .name = "a line of one space, with a bare LF, likewise",
            .lines = { "A: 1\n", " \n", "ETag: \"after\"\n", "\n" },
            .expected = { .fields = { { "A", "1" }, { "ETag", "\"after\"" } } } },
        { .name = "a folded line keeps its CR",
            .lines = { "X: a\r\n", " \rb\r\n", "\r\n" },
            .expected = { .fields = { { "X", "a \rb" } } } },
        { .name = "a line that begins with CR ends the head, as libcurl ends it there",
            .lines = { "A: 1\r\n", "\rB: 2\r\n", "ETag: \"x\"\r\n", "\r\n" },
            .expected = { .fields = { { "A", "1" } }, .lines_after_end = 2 } },
        { .name = "so does a lone CR before the line break",
            .lines = { "A: 1\r\n", "\r\r\n", "ETag: \"x\"\r\n" },
            .expected = { .fields = { { "A", "1" } }, .lines_after_end = 1 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_until_end(c.lines), c.expected) << c.name;
}

// The empty line counts as the end with a CR and without one. The calls share one list, so the
// field is read after a status line, as in a real head.
TEST(HeadLines, TellsStatusFieldAndEndApart)
{
    std::vector<HttpHeader> headers;
    EXPECT_EQ(read_head_line("HTTP/2 304\r\n", headers), HeadLine::Status);
    EXPECT_EQ(read_head_line("ETag: \"e\"\r\n", headers), HeadLine::Field);
    EXPECT_EQ(read_head_line("\r\n", headers), HeadLine::End);
    EXPECT_EQ(read_head_line("\n", headers), HeadLine::End);
}

}
}
