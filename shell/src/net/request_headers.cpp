// SPDX-License-Identifier: MIT
#include "net/request_headers.hpp"

#include "net/ascii.hpp"

#include <algorithm>
#include <ranges>

namespace quorvale::net {

namespace {

Error invalid(std::string message)
{
    return { ErrorKind::Invalid, std::move(message) };
}

// Blanks and tabs around a value are no part of it: HTTP/1.1 readers drop
// them, and HTTP/2 forbids them, where a server drops such a header or
// refuses the call.
std::string_view without_surrounding_blanks(std::string_view value)
{
    auto const first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

}

Result<CurlHeaderList> request_header_list(HttpRequest const& request)
{
    CurlHeaderList list;
    bool has_content_type = false;
    for (auto const& [name, given] : request.headers) {
        if (!is_http_token(name))
            return std::unexpected(invalid("invalid request header name"));
        if (!is_header_value(given))
            return std::unexpected(invalid("control character in request header " + name));
        std::string const value(without_surrounding_blanks(given));
        has_content_type = has_content_type || equals_ignoring_ascii_case(name, "Content-Type");
        // libcurl drops a header written "Name:" and sends an empty one
        // only when written "Name;".
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (auto appended = list.append(line); !appended)
            return std::unexpected(std::move(appended.error()));
    }
    // A body without a type of the caller's is sent without one, not as the
    // form data libcurl would otherwise declare. Expect: 100-continue is
    // never sent; servers answer the body as it comes.
    if (!has_content_type) {
        if (auto appended = list.append("Content-Type:"); !appended)
            return std::unexpected(std::move(appended.error()));
    }
    if (auto appended = list.append("Expect:"); !appended)
        return std::unexpected(std::move(appended.error()));
    return list;
}

}
