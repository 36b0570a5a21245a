// SPDX-License-Identifier: MIT
#pragma once

#include "net/delay.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorvale::net {

// The asynchronous runtime. Its workers run coroutines, timers and socket
// waits, none of which holds a thread while it waits; a separate blocking
// pool takes the calls that cannot help blocking (the Secret Service, the
// opening of the browser) so that they never stall the workers.
//
//   spawn(coroutine)     starts a detached coroutine on the workers
//   run_blocking(f)      co_await it: f runs on the blocking pool, and the
//                        awaiting coroutine resumes on its own executor
//   delay()              the injectable wait (real timers unless replaced)
//
// Everything that uses the runtime's executor (the HTTP client included)
// must be destroyed before the runtime.
class Runtime {
public:
    explicit Runtime(std::size_t workers = 4, std::size_t blocking = 8, std::shared_ptr<Delay> delay = nullptr);
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    asio::any_io_executor executor();

    // Runs the coroutine detached on the workers. An exception that leaves it
    // is reported through `on_failure` when given, else dropped.
    void spawn(asio::awaitable<void> task, std::function<void(std::exception_ptr)> on_failure = {});

    // A plain function on the blocking pool, for fire-and-forget jobs.
    void spawn_blocking(std::function<void()> task);

    // Runs `f` on the blocking pool; its result or exception comes back to
    // the awaiting coroutine. Not a coroutine itself, because callers pass
    // lambdas: g++ 12 destroys twice a temporary made inside a co_await
    // expression (a by-value coroutine argument built from one, an initiation
    // written in place). Everywhere else the rule is the same: named values
    // go into a co_await, never temporaries.
    template<typename F>
    asio::awaitable<std::invoke_result_t<F>> run_blocking(F f)
    {
        using Answer = std::invoke_result_t<F>;
        return asio::co_spawn(
            m_blocking.get_executor(),
            [f = std::move(f)]() mutable -> asio::awaitable<Answer> { co_return f(); },
            asio::use_awaitable);
    }

    Delay& delay() { return *m_delay; }

private:
    asio::thread_pool m_workers;
    asio::thread_pool m_blocking;
    std::shared_ptr<Delay> m_delay;
};

}
