// SPDX-License-Identifier: MIT
// Storms of 401 answers: to many page calls at once, to overlapping
// resumes, and to every reconnect of the event stream and every renewed
// subscription. Each call is answered once, nothing is retried, the stored
// token goes once, and the page hears of the stream's expiry once.
#include "stream_server_fixture.hpp"

#include "events/subscribe_events.hpp"
#include "platform/fake/fake_vault.hpp"
#include "session/proxy/request_proxy.hpp"
#include "session/token/device_token_store.hpp"
#include "session/token/resume_session.hpp"
#include "time_scale.hpp"

#include <stdexcept>

namespace quorvale::test {
namespace {

std::string const EXPIRED = R"({"expired":true})";
std::string const TOKEN = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

class UnauthorizedStorm : public StreamServerTest {
protected:
    session::DeviceTokenStore tokens() { return session::DeviceTokenStore(m_vault); }

    std::future<CommandOutcome> start_request(std::string path, std::string method, std::optional<std::string> body = std::nullopt)
    {
        session::ApiRequest call { .path = std::move(path), .method = std::move(method), .body = std::move(body), .headers = {} };
        return asio::co_spawn(m_f.runtime.executor(), session::request(*m_f.client, m_f.runtime, tokens(), server().origin(), std::move(call)),
            asio::use_future);
    }

    std::future<bool> start_resume()
    {
        return asio::co_spawn(m_f.runtime.executor(), session::resume(*m_f.client, m_f.runtime, tokens(), server().origin()), asio::use_future);
    }

    template<typename T>
    static T answer(std::future<T>& pending)
    {
        // An answer that never comes ends the case here, instead of the
        // get() below waiting out the test's limit.
        if (pending.wait_for(scaled(20s)) != std::future_status::ready)
            throw std::runtime_error("no answer within the call's limit");
        return pending.get();
    }

    platform::fake::FakeVault m_vault;
};

TEST_F(UnauthorizedStorm, EveryPageCallGetsItsOwn401OnceAndTheStreamEndsSilently)
{
    sign_in();
    tokens().store(TOKEN);
    auto task = start_stream(0);
    ASSERT_TRUE(wait_for_streams(1));
    server().add_rule({ { "prefix", "/api/" }, { "status", 401 }, { "times", nullptr } });

    constexpr int READS = 40;
    constexpr int WRITES = 16;
    constexpr int SIGN_OUTS = 8;
    std::vector<std::future<CommandOutcome>> calls;
    for (int i = 0; i < READS; ++i)
        calls.push_back(start_request("/api/conversations/c1/messages?before=" + std::to_string(i + 1), "GET"));
    for (int i = 0; i < WRITES; ++i)
        calls.push_back(start_request("/api/conversations/c1/read", "PUT", R"({"id":1})"));
    for (int i = 0; i < SIGN_OUTS; ++i)
        calls.push_back(start_request("/api/logout", "POST", "{}"));
    for (auto& call : calls) {
        auto const outcome = answer(call);
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(outcome->at("status"), 401);
    }

    // One advance per 401, on top of the stream's own generation; nothing
    // was sent twice; a refused sign-out keeps the device token.
    EXPECT_EQ(m_f.client->stream_generation.load(), 1u + READS + WRITES + SIGN_OUTS);
    EXPECT_EQ(server().requests("prefix=/api/conversations/").size(), std::size_t { READS + WRITES });
    EXPECT_EQ(server().requests("path=/api/logout").size(), std::size_t { SIGN_OUTS });
    auto const kept = tokens().read();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->view(), TOKEN);

    // The stream task is stale: it drops the next chunk and its connection
    // and ends without a word to the page, and never connects again.
    ASSERT_EQ(write_packet({ { "cursor", 1 } }), 1u);
    ASSERT_TRUE(ended(task));
    ASSERT_TRUE(wait_for_streams(0));
    EXPECT_TRUE(m_f.chat_events().empty());
    EXPECT_TRUE(waits().empty());
    EXPECT_EQ(stream_requests().size(), 1u);
}

TEST_F(UnauthorizedStorm, OverlappingResumesSendTheRefusedTokenOnceAndDeleteIt)
{
    sign_in();
    auto task = start_stream(0);
    ASSERT_TRUE(wait_for_streams(1));
    tokens().store(server().issue_device());
    server().add_rule({ { "path", "/auth/desktop/refresh" }, { "status", 401 }, { "times", nullptr } });

    std::vector<std::future<bool>> resumes;
    for (int i = 0; i < 16; ++i)
        resumes.push_back(start_resume());
    for (auto& resumed : resumes)
        EXPECT_FALSE(answer(resumed));
    EXPECT_EQ(server().requests("path=/auth/desktop/refresh").size(), 1u);
    EXPECT_FALSE(tokens().read());
    auto again = start_resume();
    EXPECT_FALSE(answer(again));
    EXPECT_EQ(server().requests("path=/auth/desktop/refresh").size(), 1u) << "with no token left, nothing is sent";

    // A refused resume is no signed-out session for the stream.
    EXPECT_EQ(m_f.client->stream_generation.load(), 1u);
    ASSERT_EQ(write_packet({ { "cursor", 2 } }), 1u);
    ASSERT_TRUE(wait_for_chat_events(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { R"({"cursor":2})" }));
    EXPECT_EQ(task.wait_for(0s), std::future_status::timeout);
}

TEST_F(UnauthorizedStorm, TheStreamTellsThePageOnceAndRenewedSubscriptionsStartNothing)
{
    sign_in();
    auto task = start_stream(0);
    ASSERT_TRUE(wait_for_streams(1));
    // From now on the server refuses the session everywhere; the open
    // stream breaks, and its reconnect meets the first 401.
    server().add_rule({ { "prefix", "/" }, { "status", 401 }, { "times", nullptr } });
    server().control("POST", "/streams/drop", { { "mode", "destroy" } });
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    ASSERT_TRUE(m_f.delay->complete_next());
    ASSERT_TRUE(ended(task));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { EXPIRED }));
    EXPECT_EQ(waits(), (std::vector<long> { 1 }));

    // The page subscribes again while it is refused: each attempt fails at
    // the account check, starts no task and leaves the generation alone.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(run(events::subscribe(m_f.app, m_f.client, 0, server().origin())), CommandOutcome(refuse(GENERIC_FAILURE)));
    EXPECT_EQ(m_f.client->stream_generation.load(), 1u);
    EXPECT_EQ(m_f.client.use_count(), m_baseline);
    EXPECT_EQ(server().requests("path=/api/me").size(), 6u);
    EXPECT_EQ(stream_requests().size(), 2u);
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { EXPIRED }));
    EXPECT_EQ(waits(), (std::vector<long> { 1 }));
}

}
}
