// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"
#include "session/device_token_store.hpp"

#include <string_view>

namespace quorvale::session {

inline constexpr std::string_view REFRESH_PATH = "/auth/desktop/refresh";

// Trades the stored device token for a fresh session, whose cookies the
// HTTP client keeps. True when the server accepted the token (any 2xx); false
// when there is no valid token, the call fails or the server answers anything
// else. A new token in the answer replaces the stored one; a refused one
// (401) is deleted; every other outcome keeps it for the next try. Never
// rejects, never advances the stream generation.
bool resume(Client& client, DeviceTokenStore const& tokens, std::string_view server_origin);

}
