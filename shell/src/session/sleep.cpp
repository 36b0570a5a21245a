// SPDX-License-Identifier: MIT
#include "session/sleep.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quorvale::session {

// Suspends the calling coroutine on a timer of its own executor.
asio::awaitable<void> steady_sleep(std::chrono::milliseconds span)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, span);
    // as_tuple delivers the error code as a value, so a cancelled wait completes here instead of
    // throwing.
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

}
