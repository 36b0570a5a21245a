// SPDX-License-Identifier: MIT
#pragma once

#include "chat_server_fixture.hpp"
#include "events_fixture.hpp"
#include "run_coroutine.hpp"

#include "events/event_stream.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace quorvale::test {

using namespace std::chrono_literals;

// The event stream against the fake chat server: each test signs in with a
// fresh client, runs stream tasks on its own runtime and completes their
// reconnect waits itself. Every task is retired and over before the test
// ends.
class StreamServerTest : public ChatServerTest {
protected:
    void SetUp() override
    {
        ChatServerTest::SetUp();
        server().control("POST", "/settings", { { "opening_packet", false } });
        m_baseline = m_f.client.use_count();
    }

    void TearDown() override
    {
        // Retire every task and cut its connection; each then ends at its
        // next wait, which is let through here. The tasks hold the shared
        // state, as do the answers of their notifications until the main
        // loop has run them, so once its count is back every task is over.
        m_f.client->stream_generation.fetch_add(1);
        server().control("POST", "/reset");
        EXPECT_TRUE(eventually([&] {
            while (m_f.delay->complete_next()) { }
            m_f.platform.loop().run_pending();
            return m_f.client.use_count() == m_baseline;
        })) << "a stream task is still running";
    }

    template<typename T>
    T run(asio::awaitable<T> task)
    {
        return run_coroutine(m_f.runtime.executor(), std::move(task));
    }

    void sign_in(std::string const& person = "alex")
    {
        auto answer = run(m_f.client->http_client.fetch({
            .method = "POST",
            .url = server().origin() + "/auth/demo",
            .headers = { { "Origin", server().origin() }, { "Content-Type", "application/json" } },
            .body = nlohmann::json { { "person", person } }.dump(),
            .timeout = std::chrono::seconds(10),
        }));
        ASSERT_TRUE(answer) << answer.error().message;
        ASSERT_EQ(answer->status, 200);
    }

    // Starts a stream task as a subscription does once the account is
    // confirmed: it takes the next generation. Ready once the task is over.
    std::future<void> start_stream(std::uint64_t after, std::string const& email = "alex@quorvale.example")
    {
        auto const generation = m_f.client->stream_generation.fetch_add(1) + 1;
        return asio::co_spawn(m_f.runtime.executor(),
            events::run_event_stream({ .app = m_f.app, .email = email, .client = m_f.client, .after = after, .generation = generation }, server().origin()),
            asio::use_future);
    }

    static bool ended(std::future<void>& task) { return eventually([&] { return task.wait_for(0s) == std::future_status::ready; }); }

    // The reconnect waits asked for so far, in seconds.
    std::vector<long> waits() const
    {
        std::vector<long> seconds;
        for (auto const wait : m_f.delay->requested())
            seconds.push_back(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
        return seconds;
    }

    // Open event streams as the server sees them.
    std::size_t open_streams() const { return server().control("GET", "/streams").at("streams").size(); }
    bool wait_for_streams(std::size_t count) const { return eventually([&] { return open_streams() == count; }); }

    std::size_t write_packet(nlohmann::json const& packet) const
    {
        return server().control("POST", "/streams/write", { { "packet", packet } }).at("delivered").get<std::size_t>();
    }

    nlohmann::json stream_requests() const { return server().requests("path=/api/events/stream"); }

    bool wait_for_chat_events(std::size_t count) const
    {
        return eventually([&] { return m_f.chat_events().size() >= count; });
    }

    // Its HTTP client trusts the fake server's authority.
    EventsFixture m_f { std::make_shared<Client>(server().make_client()) };
    long m_baseline { 0 };
};

}
