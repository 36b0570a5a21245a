// SPDX-License-Identifier: MIT
#pragma once

#include "platform/event_loop.hpp"

#include <glib.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvale::platform::gtk {

// The event loop on GLib's default main context. Posted work goes through a
// queue of our own, so work posted once the loop has ended can be dropped
// (waking any call_on_main waiting for it) instead of waiting forever in a
// context nobody iterates.
class GtkEventLoop final : public EventLoop {
public:
    GtkEventLoop();
    ~GtkEventLoop() override;
    GtkEventLoop(GtkEventLoop const&) = delete;
    GtkEventLoop& operator=(GtkEventLoop const&) = delete;

    int run() override;
    void request_exit(int code) override;
    void post(std::function<void()> work) override;
    bool is_main_thread() const override;

    // True while run() is iterating the loop.
    bool running() const;

    // Runs `work` on the main thread and answers its result: at once there,
    // by asking the loop and waiting from any other thread. `fallback` when
    // the loop is not running or ends before it gets to the work, so a
    // question from a worker never hangs on a loop that is gone.
    template<typename T>
    T try_call_on_main(std::function<T()> work, T fallback)
    {
        if (is_main_thread())
            return work();
        if (!running())
            return fallback;
        try {
            return call_on_main(std::move(work));
        } catch (std::future_error const&) {
            return fallback;
        }
    }
    // Makes the calling thread the main thread (the one that initialised GTK).
    void adopt_current_thread();

private:
    // Shared with the idle source that drains it, which may outlive the loop.
    struct Queue {
        std::mutex mutex;
        std::deque<std::function<void()>> work;
        std::thread::id main_thread;
        bool dispatch_scheduled { false };
        bool running { false };
        bool ended { false };
        std::optional<int> exit_code;
    };
    static gboolean dispatch(gpointer queue);

    GMainLoop* m_loop;
    std::shared_ptr<Queue> m_queue;
};

}
