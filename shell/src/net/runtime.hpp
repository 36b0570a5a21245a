// SPDX-License-Identifier: MIT
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <cstddef>
#include <functional>
#include <memory>

namespace quorvale::net {

// The asynchronous runtime: worker threads for tasks, timers and sockets, and
// a separate pool for work that blocks for a long time (notifications).
class Runtime {
public:
    explicit Runtime(std::size_t workers = 4, std::size_t blocking = 8);
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    asio::any_io_executor executor();
    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> task);

private:
    asio::thread_pool m_workers;
    asio::thread_pool m_blocking;
};

}
