// SPDX-License-Identifier: MIT
#include "net/runtime.hpp"

#include <asio/post.hpp>

namespace quorvale::net {

// Sets up two thread pools, one for coroutines and one for blocking jobs, and falls back to a
// TimerDelay when no delay is given.
Runtime::Runtime(std::size_t workers, std::size_t blocking, std::shared_ptr<Delay> delay)
    : m_workers(workers)
    , m_blocking(blocking)
    , m_delay(delay ? std::move(delay) : std::make_shared<TimerDelay>())
{
}

Runtime::~Runtime()
{
    // Both pools are stopped before either is joined, so neither starts more queued work while the
    // other is waited for. A job already running is waited out.
    m_workers.stop();
    m_blocking.stop();
    m_workers.join();
    m_blocking.join();
}

asio::any_io_executor Runtime::executor()
{
    return m_workers.get_executor();
}

void Runtime::spawn(asio::awaitable<void> task, std::function<void(std::exception_ptr)> on_failure)
{
    asio::co_spawn(m_workers, std::move(task), [on_failure = std::move(on_failure)](std::exception_ptr error) {
        if (error && on_failure)
            on_failure(error);
    });
}

void Runtime::spawn_blocking(std::function<void()> task)
{
    asio::post(m_blocking, std::move(task));
}

}
