// SPDX-License-Identifier: MIT
#include "test_client.hpp"

#include "net/build_settings.hpp"

#include <asio/post.hpp>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

namespace quorvale::test {

namespace {

constexpr std::size_t WORKERS = 2;
constexpr std::size_t BLOCKING = 2;

}

net::Runtime& process_runtime()
{
    // OpenSSL frees its locks in an exit handler of its own, which runs in
    // the reverse order of set-up. Set up before the runtime, it runs after
    // the runtime has stopped and joined its workers at exit, so no worker
    // is still inside TLS code (a client's transfer loop closing) then.
    static bool const libcurl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!libcurl_ready)
        throw std::runtime_error("cannot start libcurl");
    static net::Runtime runtime(WORKERS, BLOCKING);
    return runtime;
}

void settle_process_runtime()
{
    // One job for every thread of both pools, each held until all have
    // theirs: a thread holds one only once it is done with what it ran
    // before. The latch is shared, as the jobs leave it after the caller.
    auto& runtime = process_runtime();
    auto const all = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(WORKERS + BLOCKING + 1));
    for (std::size_t i = 0; i < WORKERS; ++i)
        asio::post(runtime.executor(), [all] { all->arrive_and_wait(); });
    for (std::size_t i = 0; i < BLOCKING; ++i)
        runtime.spawn_blocking([all] { all->arrive_and_wait(); });
    all->count_down();
    // A thread that never comes back would hang the test at its end.
    auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!all->try_wait()) {
        if (std::chrono::steady_clock::now() > limit) {
            std::fputs("the process runtime did not settle within 60 s\n", stderr);
            std::abort();
        }
        std::this_thread::yield();
    }
}

std::shared_ptr<Client> make_test_client()
{
    auto http = net::HttpClient::create({ .root_certificates = std::string(net::carried_root_certificates()) }, process_runtime().executor());
    if (!http)
        throw std::runtime_error("test HTTP client: " + http.error().message);
    return std::make_shared<Client>(std::move(*http));
}

}
