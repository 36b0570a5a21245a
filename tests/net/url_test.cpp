// SPDX-License-Identifier: MIT
#include "net/url.hpp"
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using quorvale::net::parse_url;

namespace {

struct Case {
    char const* input;
    // Null when the text must be refused.
    char const* href;
    char const* host = nullptr;
    std::optional<std::uint16_t> port {};
    char const* username = "";
    char const* password = "";
    char const* origin = nullptr;
};

// Cases in the style of the Web Platform Tests' URL data: what a browser's
// URL parser gives for each input.
Case const CASES[] = {
    { .input = "HTTP://EXAMPLE.COM", .href = "http://example.com/", .host = "example.com", .origin = "http://example.com" },
    { .input = "  https://example.com/a  ", .href = "https://example.com/a", .host = "example.com" },
    { .input = "\t\nhttps://ex\tam\nple.com/p\rq", .href = "https://example.com/pq", .host = "example.com" },
    { .input = "http://example.com:80/", .href = "http://example.com/", .origin = "http://example.com" },
    { .input = "https://example.com:443/x", .href = "https://example.com/x", .origin = "https://example.com" },
    { .input = "http://example.com:8080/", .href = "http://example.com:8080/", .port = 8080, .origin = "http://example.com:8080" },
    { .input = "https://example.com:0080/", .href = "https://example.com:80/", .port = 80 },
    { .input = "http://example.com:/", .href = "http://example.com/" },
    { .input = "http://example.com:65536/", .href = nullptr },
    { .input = "http://example.com:8a/", .href = nullptr },
    { .input = "http://user:pa:ss@Host/", .href = "http://user:pa%3Ass@host/", .host = "host", .username = "user", .password = "pa%3Ass", .origin = "http://host" },
    { .input = "https://user@example.com/", .href = "https://user@example.com/", .username = "user" },
    { .input = "https://:secret@example.com/", .href = "https://:secret@example.com/", .password = "secret" },
    { .input = "http://a@b@c/", .href = "http://a%40b@c/", .host = "c", .username = "a%40b" },
    { .input = "http://@example.com/", .href = "http://example.com/" },
    { .input = "http://user@/x", .href = nullptr },
    { .input = "http://", .href = nullptr },
    { .input = "http:///example.com/", .href = "http://example.com/" },
    { .input = "http:example.com", .href = "http://example.com/" },
    { .input = "http:\\\\example.com\\a\\b", .href = "http://example.com/a/b" },
    { .input = "http://exa mple.com/", .href = nullptr },
    { .input = "http://a%00b/", .href = nullptr },
    { .input = "http://%41.com/", .href = "http://a.com/", .host = "a.com" },
    { .input = "http://a<b/", .href = nullptr },
    { .input = "http://0x7f.1/", .href = "http://127.0.0.1/", .host = "127.0.0.1" },
    { .input = "http://2130706433/", .href = "http://127.0.0.1/" },
    { .input = "http://0300.0250.0.1/", .href = "http://192.168.0.1/" },
    { .input = "http://192.168.0.257/", .href = nullptr },
    { .input = "http://example.1/", .href = nullptr },
    { .input = "http://1.2.3.4.5/", .href = nullptr },
    { .input = "http://[::1]:8080/", .href = "http://[::1]:8080/", .host = "[::1]", .port = 8080 },
    { .input = "http://[1:0:0:0:0:0:0:1]/", .href = "http://[1::1]/" },
    { .input = "http://[::ffff:192.168.0.1]/", .href = "http://[::ffff:c0a8:1]/" },
    { .input = "http://[1:0:0:2::3:0]/", .href = "http://[1::2:0:0:3:0]/" },
    { .input = "http://[::1/", .href = nullptr },
    { .input = "http://[1::2::3]/", .href = nullptr },
    { .input = "http://münchen.de/", .href = "http://xn--mnchen-3ya.de/", .host = "xn--mnchen-3ya.de" },
    { .input = "https://good.example%00\u00e9.evil.example/x", .href = nullptr },
    { .input = "http://xn--/", .href = nullptr },
    { .input = "http://xn--a.com/", .href = nullptr },
    { .input = "http://\U0001F600.com/", .href = "http://xn--e28h.com/" },
    { .input = "http://example.com/a/./b/../c", .href = "http://example.com/a/c" },
    { .input = "http://example.com/%2e%2E/x/%2e/", .href = "http://example.com/x/" },
    { .input = "http://example.com/a/..", .href = "http://example.com/" },
    { .input = "http://example.com/a b/ü{}", .href = "http://example.com/a%20b/%C3%BC%7B%7D" },
    { .input = "https://example.com/?q=a b&c='d'#f g<", .href = "https://example.com/?q=a%20b&c=%27d%27#f%20g%3C" },
    { .input = "https://example.com?#", .href = "https://example.com/?#" },
    { .input = "http://example.com/p?x#y?z#w", .href = "http://example.com/p?x#y?z#w" },
    { .input = "example.com", .href = nullptr },
    { .input = "/relative/path", .href = nullptr },
    { .input = "", .href = nullptr },
    { .input = "1http://example.com/", .href = nullptr },
    { .input = "mailto:someone@example.com", .href = "mailto:someone@example.com", .origin = "null" },
    { .input = "javascript:alert(1)", .href = "javascript:alert(1)", .origin = "null" },
    { .input = "data:text/html,<b>hi</b>", .href = "data:text/html,<b>hi</b>" },
    { .input = "about:blank", .href = "about:blank" },
    { .input = "file:///etc/passwd", .href = "file:///etc/passwd", .host = "", .origin = "null" },
    { .input = "file://localhost/tmp/x", .href = "file:///tmp/x", .host = "" },
    { .input = "file://Server/share", .href = "file://server/share", .host = "server" },
    { .input = "file:c:/x/../..", .href = "file:///c:/" },
    { .input = "quorvale://localhost/index.html", .href = "quorvale://localhost/index.html", .host = "localhost", .origin = "null" },
    { .input = "QUORVALE://LocalHost:9/", .href = "quorvale://LocalHost:9/", .host = "LocalHost", .port = 9 },
    { .input = "quorvale:/index.html", .href = "quorvale:/index.html" },
    { .input = "quorvale://", .href = "quorvale://", .host = "" },
    { .input = "quorvale://h\\x/a\\b", .href = nullptr },
    { .input = "quorvale://ü/", .href = "quorvale://%C3%BC/", .host = "%C3%BC" },
    { .input = "web+demo:/.//not-a-host/", .href = "web+demo:/.//not-a-host/" },
    { .input = "web+demo:/..//not-a-host/", .href = "web+demo:/.//not-a-host/" },
    { .input = "ws://example.com:80/", .href = "ws://example.com/", .origin = "ws://example.com" },
};

}

TEST(UrlParser, ParsesLikeTheUrlStandard)
{
    for (auto const& c : CASES) {
        SCOPED_TRACE(c.input);
        auto url = parse_url(c.input);
        if (!c.href) {
            EXPECT_FALSE(url.has_value()) << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->href(), c.href);
        if (c.host) {
            ASSERT_TRUE(url->host.has_value());
            EXPECT_EQ(*url->host, c.host);
        }
        if (c.port) {
            EXPECT_EQ(url->port, c.port);
        }
        EXPECT_EQ(url->username, c.username);
        EXPECT_EQ(url->password, c.password);
        if (c.origin) {
            EXPECT_EQ(url->origin(), c.origin);
        }
        // A serialised URL parses back to itself.
        auto again = parse_url(url->href());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->href(), url->href());
    }
}

TEST(UrlParser, SplitsComponents)
{
    auto url = parse_url("https://u:p@chat.example:8443/api/x?y=1#z");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "chat.example");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/api/x");
    EXPECT_EQ(url->query, "y=1");
    EXPECT_EQ(url->fragment, "z");
    EXPECT_FALSE(url->opaque_path);

    auto opaque = parse_url("mailto:x@y?subject=hi");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->host.has_value());
    EXPECT_TRUE(opaque->opaque_path);
    EXPECT_EQ(opaque->path, "x@y");
    EXPECT_EQ(opaque->query, "subject=hi");
}

TEST(UrlText, DecodesEscapesAndRepairsUtf8)
{
    EXPECT_EQ(quorvale::net::percent_decode("/app%2Emjs%2"), "/app.mjs%2");
    EXPECT_EQ(quorvale::net::percent_decode("%zz%41"), "%zzA");
    EXPECT_EQ(quorvale::platform::text::to_valid_utf8("a\xC3\xBC" "b"), "a\xC3\xBC" "b");
    EXPECT_EQ(quorvale::platform::text::to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(quorvale::platform::text::to_valid_utf8("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(quorvale::platform::text::to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}
