// SPDX-License-Identifier: MIT
#pragma once

#include "platform/event_loop.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvale::platform::fake {

// An event loop that a test drives. The thread that creates it is the main
// thread until run() is entered on another one. Tests either call run() (it
// works off posted work until request_exit) or step the queue themselves
// with run_pending() / run_until().
class FakeEventLoop final : public EventLoop {
public:
    FakeEventLoop();

    int run() override;
    void request_exit(int code) override;
    void post(std::function<void()> work) override;
    bool is_main_thread() const override;

    // Runs queued work, including work queued meanwhile, until the queue is
    // empty; answers how many items ran. Call it on the main thread.
    std::size_t run_pending();
    // Runs queued work as it arrives until `done` holds; false on time-out.
    bool run_until(std::function<bool()> const& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The last code given to request_exit, if any.
    std::optional<int> exit_code() const;
    std::size_t pending() const;
    // After this, posted work is dropped as it is after the real loop ends.
    void close();

private:
    std::optional<std::function<void()>> take(std::unique_lock<std::mutex>&);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::thread::id m_main_thread;
    std::optional<int> m_exit_code;
    bool m_exit_requested { false };
    bool m_closed { false };
};

}
