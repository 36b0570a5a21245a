// SPDX-License-Identifier: MIT
#pragma once

#include "app/clock.hpp"
#include "core/instant.hpp"
#include "net/delay.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvale::test {

// Time that passes only when the test says so, for the waits of the program
// (a net::Delay) and for its reading of the time (an app::Clock). A wait
// ends when the clock is moved past its end, when the test ends the oldest
// one whatever its end, or, by throwing operation_aborted, when its
// coroutine cancels it (it lost a race). So a test can let a 2-second limit
// pass while a 300-second one goes on, or let each back-off pause through
// in turn, without waiting for either.
//
// Waits may be awaited on any executor, many threads at once.
class ManualClock final : public net::Delay, public app::Clock {
public:
    using Span = std::chrono::milliseconds;

    asio::awaitable<void> wait(Span span) override;
    Instant now() const override;

    // Moves time on (or back) and ends every wait that is due by then.
    void advance(MonotonicClock::duration by);
    void set(Instant at);

    // Ends the oldest pending wait at once; false when none is pending.
    bool complete_next();

    // Every span asked for, oldest first, ended or not.
    std::vector<Span> requested() const;
    // Waits that have not been ended, of any span or of `span`.
    std::size_t pending() const;
    std::size_t pending(Span span) const;

    // Blocks the test (for a bounded real time; false when it passes) until
    // at least `count` waits are pending, or until exactly `count` of `span`.
    bool wait_for_pending(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool wait_for_sleeps(Span span, std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    struct Sleeper;

    void wake_locked(std::shared_ptr<Sleeper> const& sleeper);
    void wake_due_locked();
    template<typename Counted>
    std::size_t count_locked(Counted counted) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    // Well away from the clock's epoch, so a test can also go back in time.
    Instant m_now { Instant() + std::chrono::hours(1000) };
    std::vector<Span> m_requested;
    // Owned by their waiting coroutines, oldest first: a wait whose coroutine
    // the runtime destroys at its end goes with it, timer and all, while the
    // timer's service is still there; the clock, which outlives the runtime,
    // only looks at the waits still alive.
    std::vector<std::weak_ptr<Sleeper>> m_sleepers;
};

}
