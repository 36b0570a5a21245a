// SPDX-License-Identifier: MIT
#include "session/sign_in/sign_in_handoff.hpp"

#include "net/base64url.hpp"

#include <nlohmann/json.hpp>

namespace quorvale::session {

// Turns a hand-off into the link the browser opens: handoff_url wraps the text from handoff_json
// in base64url, whose alphabet needs no percent-escaping in a fragment.
std::string handoff_json(SignInHandoff const& handoff)
{
    // nlohmann::json keeps object members sorted by name.
    nlohmann::json const object {
        { "challenge", handoff.challenge },
        { "port", handoff.port },
        { "state", handoff.state },
    };
    return object.dump();
}

std::string handoff_url(std::string_view server_origin, SignInHandoff const& handoff)
{
    return std::string(server_origin) + "/#desktop=" + net::base64url_encode(handoff_json(handoff));
}

}
