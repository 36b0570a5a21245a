// SPDX-License-Identifier: MIT
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <mutex>

namespace quorvale::net {

// A lock for coroutines: a waiting coroutine is suspended, not a thread
// blocked, so it may be held across network calls. Waiters get the lock in
// the order they asked; each resumes on its own executor.
class AsyncMutex {
public:
    // Held for as long as it lives; moving it hands the lock on.
    class Guard {
    public:
        explicit Guard(AsyncMutex& mutex)
            : m_mutex(&mutex)
        {
        }
        Guard(Guard&& other) noexcept
            : m_mutex(std::exchange(other.m_mutex, nullptr))
        {
        }
        Guard& operator=(Guard&&) = delete;
        Guard(Guard const&) = delete;
        ~Guard()
        {
            if (m_mutex)
                m_mutex->unlock();
        }

    private:
        AsyncMutex* m_mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(AsyncMutex const&) = delete;
    AsyncMutex& operator=(AsyncMutex const&) = delete;

    asio::awaitable<Guard> lock();

private:
    void unlock();

    std::mutex m_state;
    bool m_locked { false };
    std::deque<std::move_only_function<void()>> m_waiters;
};

}
