// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace quorvale::platform {

// The main thread's loop: every window, tray and page handler runs on it.
class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Runs until request_exit; answers the requested exit code.
    virtual int run() = 0;
    virtual void request_exit(int code) = 0;

    // Queues work for the main thread; safe from any thread. Work queued
    // before run() waits for it; work queued after the loop has ended is
    // dropped unrun (a call_on_main waiting for it then gets a broken promise).
    virtual void post(std::function<void()> work) = 0;
    virtual bool is_main_thread() const = 0;

    // Asks the main thread and waits for its answer. On the main thread
    // itself the work runs at once, so this never deadlocks there.
    template<typename F>
    auto call_on_main(F&& work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (is_main_thread())
            return work();
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
        auto answer = task->get_future();
        // The queue holds the only reference, so work the loop drops breaks
        // the promise instead of leaving this wait hanging.
        post([task = std::move(task)] { (*task)(); });
        return answer.get();
    }
};

}
