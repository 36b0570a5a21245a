// SPDX-License-Identifier: MIT
#include "net/runtime.hpp"

#include <asio/post.hpp>

namespace quorvale::net {

Runtime::Runtime(std::size_t workers, std::size_t blocking)
    : m_workers(workers)
    , m_blocking(blocking)
{
}

Runtime::~Runtime()
{
    m_workers.stop();
    m_blocking.stop();
    m_workers.join();
    m_blocking.join();
}

asio::any_io_executor Runtime::executor()
{
    return m_workers.get_executor();
}

void Runtime::spawn(std::function<void()> task)
{
    asio::post(m_workers, std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> task)
{
    asio::post(m_blocking, std::move(task));
}

}
