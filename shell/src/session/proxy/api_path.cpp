// SPDX-License-Identifier: MIT
#include "session/proxy/api_path.hpp"

#include <array>

namespace quorvale::session {

namespace {

// Gates what passes between the page and the server with stateless tests on text. A path is judged
// twice, raw before a URL is built from it and again once parsed; both rounds use the same route
// test, so a change there alters both.
constexpr std::string_view API_PREFIX = "/api/";

}

bool is_api_route(std::string_view path)
{
    // The prefix ends in a slash, so "/api" alone fails, and "/auth/mode/x" fails the exact
    // comparison.
    return path.starts_with(API_PREFIX) || path == AUTH_MODE_PATH;
}

bool is_api_destination(net::Url const& url)
{
    if (url.path == AUTH_MODE_PATH)
        return !url.query;
    return is_api_route(url.path);
}

bool is_allowed_api_path(std::string_view path)
{
    if (!is_api_route(path))
        return false;
    if (path.find_first_of("\n\r#\\") != std::string_view::npos)
        return false;
    // Dot segments, escaped ones too, are what lets a path climb out of /api/;
    // the parsed URL is checked again, this refusal just comes first.
    if (path.find("..") != std::string_view::npos)
        return false;
    if (path.find('%') != std::string_view::npos && path.find("?q=") == std::string_view::npos)
        return false;
    return path.size() <= MAX_API_PATH_LENGTH;
}

bool is_allowed_method(std::string_view method)
{
    static constexpr auto allowed = std::to_array<std::string_view>({ "GET", "PUT", "POST", "PATCH", "DELETE" });
    for (auto const candidate : allowed) {
        if (method == candidate)
            return true;
    }
    return false;
}

bool is_clean_etag(std::string_view value)
{
    for (char const c : value) {
        auto const b = static_cast<unsigned char>(c);
        // The byte 0xC3 that starts a UTF-8 "é" counts as 195 here and is refused, as is DEL
        // (0x7F).
        if (b != '\t' && (b < 0x20 || b > 0x7E))
            return false;
    }
    return true;
}

}
