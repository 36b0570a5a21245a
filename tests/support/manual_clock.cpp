// SPDX-License-Identifier: MIT
#include "manual_clock.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <system_error>

namespace quorvale::test {

// One wait: a timer that never expires by itself, on a strand of the
// awaiting coroutine's executor. Its start, its wake-up and its
// cancellation all run on that strand, so none of them races another,
// whichever threads the executor has.
struct ManualClock::Sleeper {
    explicit Sleeper(asio::any_io_executor const& executor)
        : strand(asio::make_strand(executor))
        , timer(strand, asio::steady_timer::time_point::max())
    {
    }

    asio::strand<asio::any_io_executor> strand;
    asio::steady_timer timer;
    Span span { 0 };
    Instant due {};
    // Each is set before its timer cancel is posted, and the start looks at
    // both once the timer waits: a wake-up or a cancellation that came
    // before the start is not lost.
    std::atomic<bool> woken { false };
    std::atomic<bool> cancelled { false };

    bool pending() const { return !woken && !cancelled; }
};

template<typename Counted>
std::size_t ManualClock::count_locked(Counted counted) const
{
    return static_cast<std::size_t>(std::ranges::count_if(m_sleepers, [&](std::weak_ptr<Sleeper> const& listed) {
        auto const sleeper = listed.lock();
        return sleeper && sleeper->pending() && counted(*sleeper);
    }));
}

asio::awaitable<void> ManualClock::wait(Span span)
{
    auto const sleeper = std::make_shared<Sleeper>(co_await asio::this_coro::executor);
    {
        std::scoped_lock lock(m_mutex);
        sleeper->span = span;
        sleeper->due = m_now + span;
        m_requested.push_back(span);
        m_sleepers.push_back(sleeper);
    }
    m_changed.notify_all();

    // A named initiation, never a temporary inside the co_await (see
    // net::Runtime::run_blocking).
    auto initiate = [sleeper](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<Sleeper>(sleeper)](asio::cancellation_type) {
                auto const cancelled = weak.lock();
                if (!cancelled)
                    return;
                cancelled->cancelled = true;
                asio::post(cancelled->strand, [cancelled] { cancelled->timer.cancel(); });
            });
        }
        // The timer itself takes no cancellation: it would be cancelled from
        // the canceller's thread, beside the strand.
        auto unbound = asio::bind_cancellation_slot(asio::cancellation_slot(), std::move(handler));
        asio::dispatch(sleeper->strand, [sleeper, unbound = std::move(unbound)]() mutable {
            sleeper->timer.async_wait(std::move(unbound));
            if (!sleeper->pending())
                sleeper->timer.cancel();
        });
    };
    // Every wait ends with its timer cancelled; how it ended is read below.
    auto token = asio::experimental::as_tuple(asio::use_awaitable);
    co_await asio::async_initiate<decltype(token), void(std::error_code)>(initiate, token);

    bool const woken = sleeper->woken;
    {
        std::scoped_lock lock(m_mutex);
        std::erase_if(m_sleepers, [&](std::weak_ptr<Sleeper> const& listed) { return listed.expired() || listed.lock() == sleeper; });
    }
    m_changed.notify_all();
    if (!woken)
        throw std::system_error(asio::error::operation_aborted);
}

Instant ManualClock::now() const
{
    std::scoped_lock lock(m_mutex);
    return m_now;
}

void ManualClock::advance(MonotonicClock::duration by)
{
    {
        std::scoped_lock lock(m_mutex);
        m_now += by;
        wake_due_locked();
    }
    m_changed.notify_all();
}

void ManualClock::set(Instant at)
{
    {
        std::scoped_lock lock(m_mutex);
        m_now = at;
        wake_due_locked();
    }
    m_changed.notify_all();
}

bool ManualClock::complete_next()
{
    {
        std::scoped_lock lock(m_mutex);
        std::shared_ptr<Sleeper> oldest;
        for (auto const& listed : m_sleepers) {
            oldest = listed.lock();
            if (oldest && oldest->pending())
                break;
            oldest.reset();
        }
        if (!oldest)
            return false;
        wake_locked(oldest);
    }
    m_changed.notify_all();
    return true;
}

std::vector<ManualClock::Span> ManualClock::requested() const
{
    std::scoped_lock lock(m_mutex);
    return m_requested;
}

std::size_t ManualClock::pending() const
{
    std::scoped_lock lock(m_mutex);
    return count_locked([](Sleeper const&) { return true; });
}

std::size_t ManualClock::pending(Span span) const
{
    std::scoped_lock lock(m_mutex);
    return count_locked([&](Sleeper const& sleeper) { return sleeper.span == span; });
}

bool ManualClock::wait_for_pending(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return count_locked([](Sleeper const&) { return true; }) >= count; });
}

bool ManualClock::wait_for_sleeps(Span span, std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return count_locked([&](Sleeper const& sleeper) { return sleeper.span == span; }) == count; });
}

void ManualClock::wake_locked(std::shared_ptr<Sleeper> const& sleeper)
{
    sleeper->woken = true;
    asio::post(sleeper->strand, [sleeper] { sleeper->timer.cancel(); });
}

void ManualClock::wake_due_locked()
{
    for (auto const& listed : m_sleepers) {
        auto const sleeper = listed.lock();
        if (sleeper && sleeper->pending() && sleeper->due <= m_now)
            wake_locked(sleeper);
    }
}

}
