// SPDX-License-Identifier: MIT
#include "net/async_mutex.hpp"
#include "net/resume_later.hpp"

namespace quorvale::net {

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock()
{
    auto initiate = [this](auto handler) {
        // The waiter always resumes through its executor, never inside the
        // unlocking call, so an unlock cannot run another coroutine's
        // critical section on its own stack.
        auto resume = resume_later(std::move(handler));
        std::unique_lock lock(m_state);
        if (m_locked) {
            m_waiters.emplace_back(std::move(resume));
            return;
        }
        m_locked = true;
        lock.unlock();
        resume();
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiate, asio::use_awaitable);
    co_return Guard(*this);
}

void AsyncMutex::unlock()
{
    std::unique_lock lock(m_state);
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // The lock passes straight to the next waiter; it is never free between.
    auto next = std::move(m_waiters.front());
    m_waiters.pop_front();
    lock.unlock();
    next();
}

}
