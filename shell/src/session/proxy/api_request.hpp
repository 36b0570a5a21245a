// SPDX-License-Identifier: MIT
#pragma once

#include "session/secret_buffer.hpp"

#include <map>
#include <optional>
#include <string>

namespace quorvale::session {

// One server call as the page asks for it.
struct ApiRequest {
    std::string path;
    std::string method;
    std::optional<std::string> body;
    std::map<std::string, std::string> headers;
};

// The value of the page's "If-None-Match" header, the only one forwarded;
// the key must match exactly, case included.
std::optional<std::string> forwarded_if_none_match(std::map<std::string, std::string> const& headers);

// {"device":"<token>"} for a stored token, {} without one: what a sign-out
// sends in place of the page's body.
SecretString logout_device_body(std::optional<SecretString> const& token);

}
