// SPDX-License-Identifier: MIT
#include "session/proxy/api_request.hpp"

#include <string_view>

namespace quorvale::session {

// Picks the one page header that goes on to the server and builds the sign-out body around the
// stored device token.
std::optional<std::string> forwarded_if_none_match(std::map<std::string, std::string> const& headers)
{
    if (auto found = headers.find("If-None-Match"); found != headers.end())
        return found->second;
    return std::nullopt;
}

SecretString logout_device_body(std::optional<SecretString> const& token)
{
    if (!token)
        return SecretString("{}");
    // A stored token is 64 hexadecimal digits, so it needs no JSON escaping.
    constexpr std::string_view head = "{\"device\":\"";
    constexpr std::string_view tail = "\"}";
    SecretString body;
    // Room for the whole body, 11 + 64 + 2 = 77 bytes with a stored token, keeps the appends from
    // having to move the token to a larger buffer.
    body.reserve(head.size() + token->size() + tail.size());
    body.append(head);
    body.append(token->view());
    body.append(tail);
    return body;
}

}
