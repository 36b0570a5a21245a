// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"
#include "core/command.hpp"
#include "core/server_call.hpp"
#include "net/runtime.hpp"
#include "net/url.hpp"
#include "session/proxy/api_request.hpp"
#include "session/token/device_token_store.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <string_view>

namespace quorvale::session {

inline constexpr char const* INVALID_API_PATH = "Invalid API path.";
inline constexpr char const* INVALID_DESTINATION = "Invalid destination.";
inline constexpr char const* INVALID_REQUEST = "Invalid request.";

// Where the page's path leads, checked before anything is sent: the path
// rules on the raw text, the URL as a browser parses it from the server
// origin and the path, then its origin and route. The URL to send, or the
// refusal that the page's call gets.
Result<net::Url> api_destination(std::string_view server_origin, std::string_view path);

// The page's narrow road to the chat server. Every check runs before
// anything is sent; a refused check or a failed transfer refuses the call
// with its sentence, and every status the server answers is an ApiResponse. A 401, and
// a 200 to /api/logout, end the client's session (`Client::end_session`: the
// live event stream ends, the start-up resume's answer is withdrawn); the
// latter also deletes the device token. A sign-out holds
// `device_token_lock` from reading the token to deleting it, so that it
// cannot delete a token that a resume stored meanwhile. Credential store
// calls run on the runtime's blocking pool. The server call gives up after
// `time_limit`.
asio::awaitable<CommandOutcome> request(Client& client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin, ApiRequest call,
    std::chrono::milliseconds time_limit = SERVER_CALL_TIMEOUT);

}
