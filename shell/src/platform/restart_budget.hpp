// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace quorvale::platform {

// How often something that keeps failing is started again: at most
// `restarts` times within any `window`; past that it stays down, so a page
// that crashes its web process at once does not spin for ever.
class RestartBudget {
public:
    using Clock = std::chrono::steady_clock;

    RestartBudget(std::size_t restarts, Clock::duration window)
        : m_restarts(restarts)
        , m_window(window)
    {
    }

    // A failure at `now`: true when a restart is still allowed (and counts
    // it), false when it is used up within the window.
    bool try_restart(Clock::time_point now)
    {
        while (!m_stamps.empty() && now - m_stamps.front() >= m_window)
            m_stamps.pop_front();
        if (m_stamps.size() >= m_restarts)
            return false;
        m_stamps.push_back(now);
        return true;
    }

private:
    std::size_t const m_restarts;
    Clock::duration const m_window;
    std::deque<Clock::time_point> m_stamps;
};

}
