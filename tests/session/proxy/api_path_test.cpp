// SPDX-License-Identifier: MIT
#include "net/header_syntax.hpp"
#include "session/proxy/api_path.hpp"
#include "session/proxy/api_request.hpp"
#include "session/proxy/api_response.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvale::session {
namespace {

// One row of the raw-path table. The path is handed over exactly as typed, before any parsing, and
// the name shows up only in a failure message to tell which row went wrong.
struct PathCase {
    char const* name;
    std::string path;
    bool allowed;
};

TEST(ApiPath, RulesOnTheRawPath)
{
    // Two shapes pass: anything under "/api/", and exactly "/auth/mode", compared with case. A
    // percent sign needs "?q=" in the path, but may then stand before the search too. So
    // "/api/%2e%2e/x?q=1" passes here although it leads out of /api/ once parsed; the check on the
    // parsed URL has to refuse it.
    PathCase const cases[] = {
        { .name = "api without slash", .path = "/api", .allowed = false },
        { .name = "api root", .path = "/api/", .allowed = true },
        { .name = "plain api path", .path = "/api/conversations/7/messages", .allowed = true },
        { .name = "auth mode", .path = "/auth/mode", .allowed = true },
        { .name = "auth mode with slash", .path = "/auth/mode/", .allowed = false },
        { .name = "auth mode with query", .path = "/auth/mode?x=1", .allowed = false },
        { .name = "other auth path", .path = "/auth/desktop/refresh", .allowed = false },
        { .name = "upper case api", .path = "/API/me", .allowed = false },
        { .name = "mixed case api", .path = "/Api/me", .allowed = false },
        { .name = "no leading slash", .path = "api/me", .allowed = false },
        { .name = "empty", .path = "", .allowed = false },
        { .name = "line feed", .path = "/api/me\n", .allowed = false },
        { .name = "carriage return", .path = "/api/m\re", .allowed = false },
        { .name = "fragment", .path = "/api/me#x", .allowed = false },
        { .name = "backslash", .path = "/api\\me", .allowed = false },
        { .name = "tab is left to the parser", .path = "/api/m\te", .allowed = true },
        { .name = "space is left to the parser", .path = "/api/people?q=a b", .allowed = true },
        { .name = "dot dot segment", .path = "/api/../auth/mode", .allowed = false },
        { .name = "dot dot in query", .path = "/api/people?q=a..b", .allowed = false },
        { .name = "single dots", .path = "/api/./me?q=a.b", .allowed = true },
        { .name = "percent without search", .path = "/api/people/%41", .allowed = false },
        { .name = "percent in search", .path = "/api/people?q=%C3%A9", .allowed = true },
        { .name = "percent before search", .path = "/api/%2e%2e/x?q=1", .allowed = true },
        { .name = "search key must be q", .path = "/api/people?p=%41", .allowed = false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_allowed_api_path(c.path), c.allowed) << c.name;
}

TEST(ApiPath, LengthIsCountedInBytes)
{
    std::string const prefix = "/api/";
    // The five bytes of the prefix count towards the limit, so this path has exactly
    // MAX_API_PATH_LENGTH bytes and one more letter is too many.
    std::string exact = prefix + std::string(MAX_API_PATH_LENGTH - prefix.size(), 'a');
    EXPECT_TRUE(is_allowed_api_path(exact));
    EXPECT_FALSE(is_allowed_api_path(exact + "a"));

    // 1022 two-byte letters: far fewer characters than bytes.
    std::string wide = prefix;
    // Starts at 5 bytes and grows by 2. With the 1022 letters named above it ends at 5 + 2 * 1022
    // = 2049 bytes, which are only 1027 characters.
    while (wide.size() + 2 <= MAX_API_PATH_LENGTH + 1)
        wide += "\xC3\xA9";
    // Guards the test itself: the size is odd at every step, so it ends above the limit only while
    // the limit is even. With an odd limit the loop would stop exactly on it, and the refusal
    // below would prove nothing.
    ASSERT_GT(wide.size(), MAX_API_PATH_LENGTH);
    EXPECT_FALSE(is_allowed_api_path(wide));
}

TEST(ApiPath, OnlyFiveMethodsAsWritten)
{
    for (auto const* method : { "GET", "PUT", "POST", "PATCH", "DELETE" })
        EXPECT_TRUE(is_allowed_method(method)) << method;
    // The comparison is exact: no case folding, no trimming of the trailing space in "GET ", and
    // the empty text is no method.
    for (auto const* method : { "get", "Post", "HEAD", "OPTIONS", "TRACE", "CONNECT", "", "GET " })
        EXPECT_FALSE(is_allowed_method(method)) << method;
}

TEST(ApiPath, ParsedRoute)
{
    EXPECT_TRUE(is_api_route("/api/"));
    EXPECT_TRUE(is_api_route("/auth/mode"));
    EXPECT_FALSE(is_api_route("/api"));
    EXPECT_FALSE(is_api_route("/x"));
    EXPECT_FALSE(is_api_route("/auth/mode/"));
}

TEST(ApiPath, ParsedDestination)
{
    struct Case {
        char const* url;
        bool allowed;
    };
    // After parsing, the search is a separate part of the URL, so /auth/mode must be refused when
    // one is present, even the empty one of a bare "?". Paths under /api/ may carry a search.
    Case const cases[] = {
        { "https://chat.example/api/me", true },
        { "https://chat.example/api/people?q=a", true },
        { "https://chat.example/auth/mode", true },
        // Only the raw-path check stood between these and the server.
        { "https://chat.example/auth/mode?q=1", false },
        { "https://chat.example/auth/mode?", false },
        { "https://chat.example/auth/mode?q=", false },
        { "https://chat.example/auth/desktop/refresh", false },
    };
    for (auto const& c : cases) {
        auto const url = net::parse_url(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(is_api_destination(*url), c.allowed) << c.url;
    }
}

TEST(HeaderBytes, ControlBytesButTabAreNotSendable)
{
    EXPECT_TRUE(net::is_header_value(""));
    EXPECT_TRUE(net::is_header_value("W/\"abc\"\t"));
    // Bytes above 0x7F may be sent in a header, while is_clean_etag refuses the same text on its
    // way to the page.
    EXPECT_TRUE(net::is_header_value("\"caf\xC3\xA9\""));
    for (char c = 0; c < 0x20; ++c) {
        if (c == '\t')
            continue;
        // The text is built as a std::string because its length then covers the zero byte of the
        // first round; a C string would end at "a" and look valid.
        EXPECT_FALSE(net::is_header_value(std::string("a") + c + "b")) << int(c);
    }
    EXPECT_FALSE(net::is_header_value("a\x7F"));
}

TEST(HeaderBytes, CleanEtagIsVisibleAscii)
{
    EXPECT_TRUE(is_clean_etag(""));
    EXPECT_TRUE(is_clean_etag("W/\"v1\"\t~"));
    EXPECT_FALSE(is_clean_etag("\"v\x01\""));
    EXPECT_FALSE(is_clean_etag("\"v\x7F\""));
    EXPECT_FALSE(is_clean_etag("\"caf\xC3\xA9\""));
}

TEST(ApiResponse, MembersInOrderWithOnlyTheEtag)
{
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((ApiResponse { .status = 304, .body = "", .etag = "\"v1\"" }.to_json().dump()),
        R"({"status":304,"body":"","headers":{"etag":"\"v1\""}})");
    EXPECT_EQ((ApiResponse { .status = 200, .body = "a\"\n\xE2\x82\xAC" }.to_json().dump()),
        "{\"status\":200,\"body\":\"a\\\"\\n\xE2\x82\xAC\",\"headers\":{}}");
}

TEST(LogoutBody, DeviceMemberOrEmptyObject)
{
    std::string const token(64, 'A');
    EXPECT_EQ(logout_device_body(SecretString(token)).view(), "{\"device\":\"" + token + "\"}");
    EXPECT_EQ(logout_device_body(std::nullopt).view(), "{}");
}

TEST(IfNoneMatch, OnlyTheExactKey)
{
    // The key is matched as spelled, unlike header names in HTTP, so a lower-case key counts as
    // absent.
    EXPECT_EQ(forwarded_if_none_match({ { "If-None-Match", "\"v\"" }, { "Accept", "x" } }), "\"v\"");
    EXPECT_EQ(forwarded_if_none_match({ { "if-none-match", "\"v\"" } }), std::nullopt);
    EXPECT_EQ(forwarded_if_none_match({}), std::nullopt);
}

}
}
