// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::net {

// An absolute URL as the WHATWG URL Standard parses it: the scheme and the
// host of special schemes lower-cased, default ports dropped, dot segments
// resolved, and every component percent-encoded the way a browser stores
// it. Each member holds the component's serialised text.
struct Url {
    std::string scheme;                   // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;      // none for "mailto:x", "" for "file:///x"
    std::optional<std::uint16_t> port;    // none when absent or the scheme's default
    std::string path;                     // "/a/b", or the opaque path of "mailto:x"
    bool opaque_path { false };
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    // http, https, ws, wss, ftp and file.
    bool is_special() const;
    // The whole URL serialised: what a browser's `href` gives.
    std::string href() const;
    // "scheme://host[:port]" for http, https, ws, wss and ftp; "null" (an
    // opaque origin) for every other scheme.
    std::string origin() const;
};

// Parses `input` as an absolute URL with no base. Leading and trailing C0
// controls and spaces are dropped and tabs and line breaks removed, as a
// browser does. Fails (Invalid) when the text is no valid absolute URL.
Result<Url> parse_url(std::string_view input);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Decodes every "%XX" escape; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);

}
