// SPDX-License-Identifier: MIT
#pragma once

#include "net/url.hpp"

#include <cstddef>
#include <string_view>

namespace quorvale::session {

// The page's input is bounded before any network work, in UTF-8 bytes.
inline constexpr std::size_t MAX_API_PATH_LENGTH = 2048;
inline constexpr std::size_t MAX_REQUEST_BODY_LENGTH = 20000;

// The one path outside /api/ that the page may reach; nothing may follow it.
inline constexpr std::string_view AUTH_MODE_PATH = "/auth/mode";
inline constexpr std::string_view LOGOUT_PATH = "/api/logout";

// The path rules on the page's raw text, checked before a URL is built from
// it: under /api/ (or exactly /auth/mode), no line break, fragment or
// backslash, no "..", a "%" only with a "?q=" search, and a bounded length.
bool is_allowed_api_path(std::string_view path);

// Whether a parsed URL's path (without its query) is one the page may reach.
bool is_api_route(std::string_view url_path);

// Whether a parsed URL is one the page may reach: an /api/ route, or
// /auth/mode with no query at all (the raw-path rule lets a "?q=" through
// for /api/ paths, and escaped dots could walk it to /auth/mode).
bool is_api_destination(net::Url const& url);

// Exactly GET, PUT, POST, PATCH or DELETE, case included.
bool is_allowed_method(std::string_view method);

// An answer's ETag is handed to the page only when it is plain visible ASCII
// (TAB allowed); the empty value qualifies.
bool is_clean_etag(std::string_view value);

}
