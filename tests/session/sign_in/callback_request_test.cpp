// SPDX-License-Identifier: MIT
#include "session/sign_in/callback_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvale::session {
namespace {

// Feeds raw request texts to judge_callback_request and checks the verdict, with no socket or
// clock involved. The small helpers build a request from a target or a query, and a table pairs
// each text with its expected kind and code. The rows show an order of judgement: method, path and
// state decide between Refused and the rest, and only then does the code decide between Accepted
// and MissingCode.
std::string const STATE = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
std::string const CODE = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
// The same digits as CODE in the other case, so a verdict that folded the case would differ from
// what was sent.
std::string const UPPER_CODE = "FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210";
// No request in the table carries this port, not even in its Host header, and valid ones are still
// accepted.
constexpr std::uint16_t PORT = 53124;

// Puts the target in unchanged, without escaping, so a case can carry percent escapes, a fragment
// or an absolute URL exactly as written.
std::string line(std::string const& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string callback(std::string const& query)
{
    return line("/callback?" + query);
}

// Rows that are not accepted leave out the code; it then stays empty, and the loop checks that the
// verdict's code is empty too.
struct Case {
    char const* what;
    std::string request;
    CallbackVerdictKind kind;
    std::string code {};   // the accepted code
};

TEST(CallbackRequest, JudgesTheRequestLineOnly)
{
    using enum CallbackVerdictKind;
    // The code is measured after decoding: "%46" plus 63 digits is 66 characters as sent but 64
    // once decoded, so it is accepted. A plus decodes to a space, which keeps the length at 64 but
    // is no hex digit, so that row is MissingCode. When a name is repeated its last value counts,
    // even if an earlier one was good. The junk row gives its length of 13 because it holds zero
    // bytes, at which a plain C string would end.
    Case const cases[] = {
        { "the browser's own request", callback("code=" + CODE + "&state=" + STATE), Accepted, CODE },
        { "a bare LF ends the line", "GET /callback?code=" + CODE + "&state=" + STATE + " HTTP/1.1\nHost: x\n\n", Accepted, CODE },
        { "pairs in the other order, other names beside", callback("x=1&state=" + STATE + "&y&code=" + CODE + "&z="), Accepted, CODE },
        { "upper-case code kept as sent", callback("code=" + UPPER_CODE + "&state=" + STATE), Accepted, UPPER_CODE },
        { "a name in percent escapes", callback("code=" + CODE + "&st%61te=" + STATE), Accepted, CODE },
        { "an escaped digit in the code", callback("code=%46" + CODE.substr(1) + "&state=" + STATE), Accepted, "F" + CODE.substr(1) },
        { "the last state wins (good last)", callback("code=" + CODE + "&state=wrong&state=" + STATE), Accepted, CODE },
        { "the last code wins", callback("code=nonsense&code=" + CODE + "&state=" + STATE), Accepted, CODE },
        { "cut right after the state, no version", "GET /callback?code=" + CODE + "&state=" + STATE, Accepted, CODE },
        { "tabs between tokens", "GET\t/callback?code=" + CODE + "&state=" + STATE + "\tHTTP/1.1\r\n", Accepted, CODE },
        { "U+00A0 between tokens", "GET\xc2\xa0/callback?code=" + CODE + "&state=" + STATE + "\xc2\xa0HTTP/1.1\r\n", Accepted, CODE },
        { "U+3000 and runs of blanks", "  GET \xe3\x80\x80 /callback?code=" + CODE + "&state=" + STATE + "\r\n", Accepted, CODE },
        // The line is split at runs of white space and empty pieces dropped,
        // so white space before the method leaves it the first token.
        { "a vertical tab before the method", "\vGET /callback?code=" + CODE + "&state=" + STATE + " HTTP/1.1\r\n\r\n", Accepted, CODE },
        { "U+00A0 and a CR before the method", "\xc2\xa0\rGET /callback?code=" + CODE + "&state=" + STATE + "\r\n", Accepted, CODE },

        { "the last state wins (wrong last)", callback("code=" + CODE + "&state=" + STATE + "&state=wrong"), Refused },
        { "POST", "POST /callback?code=" + CODE + "&state=" + STATE + " HTTP/1.1\r\n\r\n", Refused },
        { "get in lower case", "get /callback?code=" + CODE + "&state=" + STATE + " HTTP/1.1\r\n\r\n", Refused },
        { "HEAD", "HEAD /callback?code=" + CODE + "&state=" + STATE + " HTTP/1.1\r\n\r\n", Refused },
        { "no question mark", line("/callback"), Refused },
        { "a longer path", line("/callbackx?code=" + CODE + "&state=" + STATE), Refused },
        { "path in another case", line("/Callback?code=" + CODE + "&state=" + STATE), Refused },
        { "an absolute target", line("http://127.0.0.1/callback?code=" + CODE + "&state=" + STATE), Refused },
        { "one token", "GET\r\n\r\n", Refused },
        { "empty query", line("/callback?"), Refused },
        { "no state", callback("code=" + CODE), Refused },
        { "state in upper case", callback("code=" + CODE + "&state=0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"), Refused },
        { "state one short", callback("code=" + CODE + "&state=" + STATE.substr(1)), Refused },
        { "state one long", callback("code=" + CODE + "&state=" + STATE + "0"), Refused },
        { "state only after #", line("/callback?code=" + CODE + "#&state=" + STATE), Refused },
        { "cut inside the state", "GET /callback?code=" + CODE + "&state=" + STATE.substr(0, 40), Refused },
        { "an empty first line", "\r\nGET /callback?code=" + CODE + "&state=" + STATE + " HTTP/1.1\r\n", Refused },
        { "nothing at all", "", Refused },
        { "junk bytes", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\xff\xfe", 13), Refused },

        { "no code", callback("state=" + STATE), MissingCode },
        { "63 digits", callback("code=" + CODE.substr(1) + "&state=" + STATE), MissingCode },
        { "65 digits", callback("code=" + CODE + "0&state=" + STATE), MissingCode },
        { "a g among the digits", callback("code=g" + CODE.substr(1) + "&state=" + STATE), MissingCode },
        { "a plus becomes a space", callback("code=+" + CODE.substr(1) + "&state=" + STATE), MissingCode },
        { "an empty code", callback("code=&state=" + STATE), MissingCode },
        { "the last code wins (bad last)", callback("code=" + CODE + "&code=1&state=" + STATE), MissingCode },
    };
    for (auto const& c : cases) {
        auto const verdict = judge_callback_request(c.request, PORT, STATE);
        EXPECT_EQ(verdict.kind, c.kind) << c.what;
        // The code is filled in for an accepted request alone; a caller that ignores the kind
        // finds an empty one otherwise.
        if (c.kind == CallbackVerdictKind::Accepted) {
            EXPECT_EQ(verdict.code.view(), c.code) << c.what;
        } else {
            EXPECT_TRUE(verdict.code.empty()) << c.what;
        }
        if (c.kind == CallbackVerdictKind::MissingCode) {
            // This text is meant for the log, so it holds the method and the path and stops before
            // the question mark.
            EXPECT_EQ(verdict.request, "GET /callback") << c.what << ": the query never reaches the log";
        }
    }
}

TEST(CallbackRequest, LooksAtNoMoreThanItIsGiven)
{
    // A multi-byte character cut at the end of what was read turns into
    // U+FFFD and does not spoil the line before it.
    auto const good = "GET /callback?code=" + CODE + "&state=" + STATE + " HTTP/1.1 \xe2\x82";
    // The two bytes at the end begin a three-byte character. They come after the version, when the
    // state and the code are already complete.
    EXPECT_EQ(judge_callback_request(good, PORT, STATE).kind, CallbackVerdictKind::Accepted);
    // Ill-formed bytes inside the state make it differ, never match.
    auto const broken = "GET /callback?code=" + CODE + "&state=" + STATE.substr(0, 63) + "\xff HTTP/1.1\r\n";
    // 63 right digits are followed by one bad byte in the place of the last, so neither dropping
    // nor replacing that byte may produce a match.
    EXPECT_EQ(judge_callback_request(broken, PORT, STATE).kind, CallbackVerdictKind::Refused);
    // The expected state is compared as given: an empty one matches nothing but an empty value.
    EXPECT_EQ(judge_callback_request(callback("code=" + CODE + "&state="), PORT, STATE).kind, CallbackVerdictKind::Refused);
}

}
}
