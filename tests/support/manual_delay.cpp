// SPDX-License-Identifier: MIT
#include "manual_delay.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <functional>
#include <system_error>

namespace quorvale::testing_support {

// One pending wait: its completion, taken exactly once by whichever comes
// first, the test's completion or the coroutine's cancellation.
struct ManualDelay::Waiter {
    // Empty until the initiation in `wait` fills it. It is a move-only function because the
    // completion handler it captures may not be copyable.
    std::move_only_function<void(std::error_code)> resume;
};

// The duration is only recorded, never timed: the coroutine stays suspended until `complete_next`
// or a cancellation calls the waiter's `resume`.
asio::awaitable<void> ManualDelay::wait(std::chrono::milliseconds duration)
{
    auto waiter = std::make_shared<Waiter>();
    // A named initiation, never a temporary inside the co_await (see
    // net::Runtime::run_blocking).
    auto initiate = [this, waiter, duration](auto handler) {
        // Read before the handler is moved into `resume` below, after which it could no longer be
        // asked for its slot.
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::scoped_lock lock(m_mutex);
        waiter->resume = [handler = std::move(handler)](std::error_code error) mutable {
            auto const executor = asio::get_associated_executor(handler);
            // Posted rather than called, so the coroutine never continues inside `complete_next`
            // or inside the canceller's call, but on its own executor.
            asio::post(executor, [handler = std::move(handler), error]() mutable { handler(error); });
        };
        if (slot.is_connected()) {
            // The slot holds the waiter weakly, so a cancellation that comes after the waiter is
            // gone finds nothing to do.
            slot.assign([this, weak = std::weak_ptr<Waiter>(waiter)](asio::cancellation_type) {
                auto const cancelled = weak.lock();
                if (!cancelled)
                    return;
                std::move_only_function<void(std::error_code)> resume;
                {
                    std::scoped_lock lock(m_mutex);
                    auto const found = std::ranges::find(m_pending, cancelled);
                    // `complete_next` has already taken this waiter and resumes it, so a second
                    // call to the handler must not happen here.
                    if (found == m_pending.end())
                        return;
                    m_pending.erase(found);
                    resume = std::move(cancelled->resume);
                }
                m_changed.notify_all();
                resume(asio::error::operation_aborted);
            });
        }
        m_requested.push_back(duration);
        m_pending.push_back(waiter);
        m_changed.notify_all();
    };
    // An empty error code lets this return normally; `operation_aborted` is thrown from here as a
    // `std::system_error`.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(initiate, asio::use_awaitable);
}

std::vector<std::chrono::milliseconds> ManualDelay::requested() const
{
    std::scoped_lock lock(m_mutex);
    return m_requested;
}

std::size_t ManualDelay::pending() const
{
    std::scoped_lock lock(m_mutex);
    return m_pending.size();
}

bool ManualDelay::complete_next()
{
    std::shared_ptr<Waiter> next;
    {
        std::scoped_lock lock(m_mutex);
        if (m_pending.empty())
            return false;
        next = std::move(m_pending.front());
        // Taking the waiter off the list under the lock is what claims it: a cancellation from
        // here on no longer finds it and leaves the completion to this call.
        m_pending.pop_front();
    }
    m_changed.notify_all();
    next->resume(std::error_code());
    return true;
}

bool ManualDelay::wait_for_pending(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // The mutex is released while this sleeps, so waits can be added meanwhile. A `count` of 0
    // holds at once.
    return m_changed.wait_for(lock, limit, [&] { return m_pending.size() >= count; });
}

}
