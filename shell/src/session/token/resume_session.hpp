// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"
#include "net/runtime.hpp"
#include "session/token/device_token_store.hpp"

#include <asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace quorvale::session {

inline constexpr std::string_view REFRESH_PATH = "/auth/desktop/refresh";

// How a resume ended: only a failure (the call failed, or the server gave
// an answer other than 2xx or 401) may turn out otherwise on another try.
enum class ResumeOutcome {
    Resumed,
    NoToken,
    Refused,
    Failed,
};

// Trades the stored device token for a fresh session, whose cookies the
// HTTP client keeps. True when the server accepted the token (any 2xx); false
// when there is no valid token, the call fails or the server answers anything
// else. A new token in the answer replaces the stored one; a refused one
// (401) is deleted; every other outcome keeps it for the next try. Never
// rejects, never advances the stream generation.
//
// The read, the refresh and the replacement hold `device_token_lock`, so
// overlapping resumes (and a sign-out) take turns: a resume that sent an
// old token can no longer delete the new one another resume just stored.
// Credential store calls run on the runtime's blocking pool.
asio::awaitable<bool> resume(Client& client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin);

// The same, saying how it ended.
asio::awaitable<ResumeOutcome> resume_outcome(Client& client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin);

}
