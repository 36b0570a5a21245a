// SPDX-License-Identifier: MIT
#pragma once

#include "net/delay.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace quorvale::test {

// Time that passes only when the test says so: each wait ends when the
// clock has been moved past its end, or, by throwing operation_aborted, when
// its coroutine is cancelled. Unlike a queue of waits, this completes the
// waits that are due, so a test can let a 2-second limit pass while a
// 300-second one goes on. Waits must be awaited on a strand or a
// one-thread executor.
class ManualClock final : public net::Delay {
public:
    using Span = std::chrono::milliseconds;

    asio::awaitable<void> wait(Span span) override
    {
        auto sleeper = std::make_shared<Sleeper>(co_await asio::this_coro::executor);
        {
            std::lock_guard lock(m_mutex);
            sleeper->span = span;
            sleeper->due = m_now + span;
            m_sleepers.push_back(sleeper);
        }
        m_changed.notify_all();
        // A wake-up posted by advance runs on this coroutine's executor, after
        // the wait below has begun.
        co_await sleeper->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        bool woken = false;
        {
            std::lock_guard lock(m_mutex);
            woken = sleeper->woken;
            std::erase_if(m_sleepers, [&](std::weak_ptr<Sleeper> const& listed) { return listed.expired() || listed.lock() == sleeper; });
        }
        m_changed.notify_all();
        if (!woken)
            throw std::system_error(asio::error::operation_aborted);
    }

    // Moves time on and ends every sleep that is due by then.
    void advance(Span span)
    {
        std::lock_guard lock(m_mutex);
        m_now += span;
        for (auto const& listed : m_sleepers) {
            auto const sleeper = listed.lock();
            if (sleeper && sleeper->due <= m_now && !sleeper->woken) {
                sleeper->woken = true;
                asio::post(sleeper->timer.get_executor(), [sleeper] { sleeper->timer.cancel(); });
            }
        }
    }

    // Waits (a bounded real time) until exactly `count` sleeps of `span`
    // are pending.
    bool wait_for_sleeps(Span span, std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return pending_locked(span) == count; });
    }

    std::size_t pending(Span span)
    {
        std::lock_guard lock(m_mutex);
        return pending_locked(span);
    }

private:
    struct Sleeper {
        explicit Sleeper(asio::any_io_executor executor)
            : timer(executor, asio::steady_timer::time_point::max())
        {
        }
        asio::steady_timer timer;
        Span span { 0 };
        Span due { 0 };
        bool woken { false };
    };

    std::size_t pending_locked(Span span) const
    {
        return static_cast<std::size_t>(std::ranges::count_if(m_sleepers, [&](std::weak_ptr<Sleeper> const& listed) {
            auto const s = listed.lock();
            return s && s->span == span && !s->woken;
        }));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Span m_now { 0 };
    // Owned by their waiting coroutines: a sleep whose coroutine the runtime
    // destroys at its end goes with it, timer and all, while the timer's
    // service is still there; the clock, which outlives the runtime, only
    // looks at the sleeps still alive.
    std::vector<std::weak_ptr<Sleeper>> m_sleepers;
};

}
