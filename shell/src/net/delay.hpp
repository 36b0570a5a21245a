// SPDX-License-Identifier: MIT
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>

namespace quorvale::net {

// A wait that holds no thread. Back-off pauses and time limits of the
// program's own go through it, so that tests can hand in a twin that
// completes each wait when the test says instead of after real time.
//
// A wait that loses a race (`co_await (work() || delay.wait(limit))`) is
// cancelled through the coroutine's cancellation slot and ends by throwing
// `asio::error::operation_aborted`.
class Delay {
public:
    virtual ~Delay() = default;
    virtual asio::awaitable<void> wait(std::chrono::milliseconds duration) = 0;
};

// The real wait: a steady timer on the awaiting coroutine's executor.
class TimerDelay final : public Delay {
public:
    asio::awaitable<void> wait(std::chrono::milliseconds duration) override;
};

}
