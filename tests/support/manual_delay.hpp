// SPDX-License-Identifier: MIT
#pragma once

#include "net/delay.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvale::test {

// The wait twin for tests: it records every wait the code asks for and
// completes a wait only when the test says so, so back-off and long limits
// are tested without waiting for them. A pending wait that the awaiting
// coroutine cancels (it lost a race) ends with asio::error::operation_aborted
// and leaves the pending list.
class ManualDelay final : public net::Delay {
public:
    asio::awaitable<void> wait(std::chrono::milliseconds duration) override;

    // Every duration asked for, oldest first, completed or not.
    std::vector<std::chrono::milliseconds> requested() const;
    std::size_t pending() const;

    // Completes the oldest pending wait; false when none is pending.
    bool complete_next();

    // Blocks the test until at least `count` waits are pending, or `limit`
    // passes (false then).
    bool wait_for_pending(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    struct Waiter;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::chrono::milliseconds> m_requested;
    std::deque<std::shared_ptr<Waiter>> m_pending;
};

}
