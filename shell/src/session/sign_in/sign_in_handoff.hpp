// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvale::session {

// What the browser needs to send the sign-in back to this program: the
// challenge to get a code for, the loopback port to return to and the state
// the return must carry.
struct SignInHandoff {
    std::string challenge;
    std::uint16_t port { 0 };
    std::string state;
};

// The hand-off as compact JSON with its members in sorted order:
// {"challenge":"…","port":N,"state":"…"}.
std::string handoff_json(SignInHandoff const& handoff);

// The chat server's page with the hand-off in its fragment, which the
// browser keeps to itself: origin + "/#desktop=" + base64url(JSON).
std::string handoff_url(std::string_view server_origin, SignInHandoff const& handoff);

}
