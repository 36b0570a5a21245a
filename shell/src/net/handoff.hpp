// SPDX-License-Identifier: MIT
#pragma once

#include "net/resume_later.hpp"

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvale::net {

// An answer worked out before anyone asks for it, handed to the first who
// does. `expect` says one is on its way; `give` delivers it, or says there is
// none to hand on. The first `take` after `expect` gets it, waiting while it
// is still on its way; every other `take` gets none at once, as does every
// `take` when nothing was expected. `withdraw` says that whatever the answer
// is, it no longer holds for a taker who has not asked yet: the takes after
// it get none. Safe from any thread; a waiting taker resumes on its own
// executor, never inside `give`.
template<typename T>
class Handoff {
public:
    Handoff() = default;
    Handoff(Handoff const&) = delete;
    Handoff& operator=(Handoff const&) = delete;

    void expect()
    {
        std::scoped_lock lock(m_state);
        m_expected = true;
    }

    void give(std::optional<T> answer)
    {
        std::unique_lock lock(m_state);
        m_answer = std::move(answer);
        m_given = true;
        auto waiter = std::exchange(m_waiter, nullptr);
        lock.unlock();
        if (waiter)
            waiter();
    }

    void withdraw()
    {
        std::scoped_lock lock(m_state);
        m_taken = true;
    }

    asio::awaitable<std::optional<T>> take()
    {
        {
            std::scoped_lock lock(m_state);
            if (!m_expected || m_taken)
                co_return std::nullopt;
            m_taken = true;
            if (m_given)
                co_return std::exchange(m_answer, std::nullopt);
        }
        auto initiate = [this](auto handler) {
            auto resume = resume_later(std::move(handler));
            std::unique_lock lock(m_state);
            if (m_given) {
                lock.unlock();
                resume();
                return;
            }
            m_waiter = std::move(resume);
        };
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiate, asio::use_awaitable);
        std::scoped_lock lock(m_state);
        co_return std::exchange(m_answer, std::nullopt);
    }

private:
    std::mutex m_state;
    bool m_expected { false };
    bool m_given { false };
    bool m_taken { false };
    std::optional<T> m_answer;
    std::move_only_function<void()> m_waiter;
};

}
