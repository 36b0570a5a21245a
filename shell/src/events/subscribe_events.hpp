// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "core/client.hpp"
#include "core/command.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvale::events {

inline constexpr std::string_view ME_PATH = "/api/me";
inline constexpr char const* SIGN_IN_AGAIN = "Sign in again.";

// Turns on live updates: asks the chat server who is signed in, then
// retires any earlier stream task by advancing `stream_generation` and
// starts a new one at `after` on the runtime, and answers null without
// waiting for it. A failed call, a 4xx or 5xx answer or a body that is not
// one JSON value rejects with the generic failure text; JSON without a text
// `email` with "Sign in again.". A rejection leaves the generation and any
// running task alone.
asio::awaitable<CommandOutcome> subscribe(AppHandle app, std::shared_ptr<Client> client, std::uint64_t after, std::string server_origin);

}
