// SPDX-License-Identifier: MIT
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace quorvale::test {

// Runs a coroutine on `executor` and waits for its result (or exception) on
// the calling thread. A coroutine that outlives `limit` ends the test
// process: it may still use the caller's locals, so going on is not safe.
template<typename T>
T run_coroutine(asio::any_io_executor executor, asio::awaitable<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto future = asio::co_spawn(std::move(executor), std::move(task), asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "a coroutine did not finish within %lld ms\n", static_cast<long long>(limit.count()));
        std::abort();
    }
    return future.get();
}

}
