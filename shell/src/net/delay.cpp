// SPDX-License-Identifier: MIT
#include "net/delay.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quorvale::net {

// Suspends the awaiting coroutine on a timer that lives in this coroutine's frame, so the timer
// lasts as long as the wait.
asio::awaitable<void> TimerDelay::wait(std::chrono::milliseconds duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}
