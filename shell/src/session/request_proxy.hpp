// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"
#include "core/command.hpp"
#include "session/api_request.hpp"
#include "session/device_token_store.hpp"

#include <string_view>

namespace quorvale::session {

inline constexpr char const* INVALID_API_PATH = "Invalid API path.";
inline constexpr char const* INVALID_DESTINATION = "Invalid destination.";
inline constexpr char const* INVALID_REQUEST = "Invalid request.";

// The page's narrow road to the chat server. Every check runs before
// anything is sent; a refused check or a failed transfer rejects with one
// sentence, and every status the server answers is an ApiResponse. A 401, and
// a 200 to /api/logout, advance `stream_generation` so the live event stream
// ends; the latter also deletes the device token.
CommandOutcome request(Client& client, DeviceTokenStore const& tokens, std::string_view server_origin, ApiRequest const& call);

}
