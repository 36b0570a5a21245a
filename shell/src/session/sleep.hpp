// SPDX-License-Identifier: MIT
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>

namespace quorvale::session {

// Waits for a span of time on the calling coroutine's executor. It must end
// early when that coroutine is cancelled; tests hand in one they drive.
using Sleep = std::function<asio::awaitable<void>(std::chrono::milliseconds)>;

// The real one, on a steady timer.
asio::awaitable<void> steady_sleep(std::chrono::milliseconds span);

}
