// SPDX-License-Identifier: MIT
#pragma once

#include "chat_server.hpp"
#include "events_fixture.hpp"

#include "events/event_stream.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvale::test {

// The clock of a stream task's reconnect waits: records every wait and
// lets through as many as the test allows; the others block until allowed.
class WaitGate {
public:
    // A wait for one task. `alive` expires once the task has ended and let
    // go of it, which tells the test that the task is over.
    events::StreamWait make_wait(std::weak_ptr<void>& alive)
    {
        auto token = std::make_shared<int>(0);
        alive = token;
        return [this, token](std::chrono::seconds delay) {
            std::unique_lock lock(m_mutex);
            m_waits.push_back(delay.count());
            m_changed.notify_all();
            auto const mine = m_waits.size();
            m_changed.wait(lock, [&] { return mine <= m_allowed; });
        };
    }

    void allow(std::size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_allowed = count;
        m_changed.notify_all();
    }

    void allow_all() { allow(SIZE_MAX); }

    bool wait_for_waits(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_waits.size() >= count; });
    }

    std::vector<long> waits() const
    {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<long> m_waits;
    std::size_t m_allowed { 0 };
};

// One fake chat server for the whole test process, reset before each test;
// each test signs in with a fresh client and may start stream tasks, all of
// which are retired and let go at its end.
class StreamServerTest : public ::testing::Test {
protected:
    static ChatServer& server()
    {
        static ChatServer instance { QUORVALE_TEST_PKI_DIR };
        return instance;
    }

    void SetUp() override
    {
        server().control("POST", "/reset");
        server().control("POST", "/settings", { { "opening_packet", false } });
    }

    void TearDown() override
    {
        // Retire every task, let its waits pass and cut its connections;
        // the runtime then joins them as the fixture goes.
        m_f.client->stream_generation.fetch_add(1);
        m_gate.allow_all();
        server().control("POST", "/reset");
    }

    void sign_in(std::string const& person = "alex")
    {
        auto answer = m_f.client->http_client.send({
            .method = "POST",
            .url = server().origin() + "/auth/demo",
            .headers = { { "Origin", server().origin() }, { "Content-Type", "application/json" } },
            .body = nlohmann::json { { "person", person } }.dump(),
            .timeout = std::chrono::seconds(10),
        });
        ASSERT_TRUE(answer) << answer.error().message;
        ASSERT_EQ(answer->status, 200);
    }

    // Open event streams as the server sees them.
    std::size_t open_streams() const { return server().control("GET", "/streams").at("streams").size(); }

    bool wait_for_streams(std::size_t count) const
    {
        return eventually([&] { return open_streams() == count; });
    }

    std::size_t write_packet(nlohmann::json const& packet) const
    {
        return server().control("POST", "/streams/write", { { "packet", packet } }).at("delivered").get<std::size_t>();
    }

    nlohmann::json stream_requests() const { return server().requests("path=/api/events/stream"); }

    // Events that reached the pages, as payload texts.
    bool wait_for_chat_events(std::size_t count) const
    {
        return eventually([&] { return m_f.chat_events().size() >= count; });
    }

    // The gate outlives the fixture, whose runtime joins the tasks that wait on it.
    WaitGate m_gate;
    // Its HTTP client trusts the fake server's authority.
    EventsFixture m_f { std::make_shared<Client>(server().make_client()) };
};

}
