// SPDX-License-Identifier: MIT
// The event stream task and the subscription against the fake chat server,
// with the reconnect waits under the test's control.
#include "stream_server_fixture.hpp"

#include "core/server_call.hpp"
#include "events/subscribe_events.hpp"
#include "platform/fake/fake_vault.hpp"
#include "session/proxy/request_proxy.hpp"
#include "session/token/device_token_store.hpp"

namespace quorvale::test {
namespace {

// Payloads are compared as exact text, so both are spelled as the program writes JSON, without
// blanks. After offline the task waits and tries again; after expired it ends.
std::string const OFFLINE = R"({"offline":true})";
std::string const EXPIRED = R"({"expired":true})";

// start_stream hands back a future that shows when the task ends, while subscribe goes through the
// whole command with its account check and leaves the new task running. start_stream and an
// accepted subscribe each raise stream_generation by one, which is how an older task learns that
// it has been replaced.
class EventStream : public StreamServerTest {
protected:
    // Returns once the command is answered, not once the stream is open: it succeeds even while
    // stream requests fail. A test that needs the connection must still call wait_for_streams.
    CommandOutcome subscribe(std::uint64_t after)
    {
        return run(events::subscribe(m_f.app, m_f.client, after, server().origin()));
    }

    void fail_streams(nlohmann::json rule)
    {
        rule["path"] = "/api/events/stream";
        // A null count keeps the rule in force until the rules are deleted: in the reconnect test
        // one call covers seven failing connections. A test that wants a limit passes its own
        // times.
        if (!rule.contains("times"))
            rule["times"] = nullptr;
        server().add_rule(rule);
    }

    // Lets the oldest reconnect wait end once one is pending.
    void complete_wait()
    {
        // The task asks for its wait on another thread, so the test must see it pending before
        // ending it. A failed ASSERT leaves just this helper, and the test carries on.
        ASSERT_TRUE(m_f.delay->wait_for_pending(1));
        ASSERT_TRUE(m_f.delay->complete_next());
    }
};

TEST_F(EventStream, PacketsReachThePagesAsTheyAreWrittenAndTheNextConnectionAsksFromTheLastCursor)
{
    sign_in();
    ASSERT_EQ(subscribe(7), CommandOutcome(nullptr));
    ASSERT_TRUE(wait_for_streams(1));
    auto const first = stream_requests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].at("target"), "/api/events/stream?after=7");
    // Only what the client puts on every request: no Origin of its own.
    EXPECT_FALSE(first[0].at("headers").contains("origin"));
    EXPECT_TRUE(first[0].at("headers").contains("cookie"));

    // The packet is sent with two blanks before cursor and its members in the order events, reset,
    // cursor. The pages get cursor, events, reset without blanks: the payload is parsed and
    // written anew, not copied from the stream.
    server().control("POST", "/streams/write", { { "raw", "data: {\"events\":[],\"reset\":true,  \"cursor\":9}\n\n" } });
    ASSERT_TRUE(wait_for_chat_events(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { R"({"cursor":9,"events":[],"reset":true})" }));

    // A clean end of the body: no emit, a wait of 1 s after the packet, and
    // the next connection asks from cursor 9.
    server().control("POST", "/streams/drop", { { "mode", "end" } });
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(waits(), (std::vector<long> { 1 }));
    EXPECT_EQ(stream_requests().size(), 1u); // nothing connects during the wait
    complete_wait();
    // Counts the connections open now, so the dropped one is left out, whereas stream_requests
    // keeps the history: one open stream here, two requests in total.
    ASSERT_TRUE(wait_for_streams(1));
    auto const second = stream_requests();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].at("target"), "/api/events/stream?after=9");
    EXPECT_EQ(m_f.chat_events().size(), 1u);
}

TEST_F(EventStream, ReconnectWaitsDoubleToThirtySecondsAndStartOverAfterAPacket)
{
    sign_in();
    fail_streams({ { "status", 503 } });
    ASSERT_EQ(subscribe(0), CommandOutcome(nullptr));
    // The first attempt has no wait before it, and each of the six completed waits leads to
    // another failure. That makes seven attempts, seven offline events and seven waits, the last
    // still pending; 16 doubles to 32 and is held at 30.
    for (int i = 0; i < 6; ++i)
        complete_wait();
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(waits(), (std::vector<long> { 1, 2, 4, 8, 16, 30, 30 }));
    EXPECT_EQ(m_f.chat_events(), std::vector<std::string>(7, OFFLINE));

    // The server is back and sends a packet; when that connection breaks
    // the next wait is 1 s again, and the one after it 2 s.
    server().control("DELETE", "/rules");
    complete_wait();
    ASSERT_TRUE(wait_for_streams(1));
    ASSERT_EQ(write_packet({ { "cursor", 3 }, { "events", nlohmann::json::array() } }), 1u);
    // Seven offline events plus the packet. The packet must be handled before the connection is
    // destroyed, since it sets the delay back to 1 s and the cursor to 3.
    ASSERT_TRUE(wait_for_chat_events(8));
    fail_streams({ { "status", 503 } });
    server().control("POST", "/streams/drop", { { "mode", "destroy" } });
    complete_wait();
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(waits(), (std::vector<long> { 1, 2, 4, 8, 16, 30, 30, 1, 2 }));
    auto const events = m_f.chat_events();
    // Nine, not ten: the destroyed connection sent no offline event of its own; the last one comes
    // from the refused attempt after it.
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[7], R"({"cursor":3,"events":[]})");
    EXPECT_EQ(events[8], OFFLINE);
    EXPECT_EQ(stream_requests().back().at("target"), "/api/events/stream?after=3");
}

TEST_F(EventStream, ARedirectIsOfflineAnEmptyAnswerIsSilentAndTheDelayGrowsThroughBoth)
{
    sign_in();
    // The first three attempts use up both rules: twice 204 and once 302. A 204 counts as a stream
    // whose body ended at once, so it sends nothing, but with no packet accepted the delay still
    // grows from 1 to 2 to 4.
    server().add_rule({ { "path", "/api/events/stream" }, { "times", 2 }, { "status", 204 }, { "body", "" } });
    server().add_rule({ { "path", "/api/events/stream" }, { "times", 1 }, { "status", 302 }, { "headers", { { "Location", "/elsewhere" } } } });
    ASSERT_EQ(subscribe(0), CommandOutcome(nullptr));
    complete_wait();
    complete_wait();
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(waits(), (std::vector<long> { 1, 2, 4 }));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { OFFLINE }));
    // The redirect was not followed.
    EXPECT_TRUE(server().requests("path=/elsewhere").empty());
    // The server may record a request a moment after it has answered it.
    EXPECT_TRUE(eventually([&] { return stream_requests().size() == 3u; }));
}

TEST_F(EventStream, NoAnswerAtAllIsOffline)
{
    sign_in();
    // Every attempt: the HTTP client retries a reused connection that dies.
    fail_streams({ { "action", "reset" } });
    ASSERT_EQ(subscribe(0), CommandOutcome(nullptr));
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { OFFLINE }));
}

TEST_F(EventStream, A401AnswerEndsTheTaskWithExpiredAndNoWait)
{
    sign_in();
    fail_streams({ { "status", 401 } });
    auto task = start_stream(0);
    ASSERT_TRUE(ended(task));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { EXPIRED }));
    EXPECT_TRUE(waits().empty());
    EXPECT_TRUE(eventually([&] { return stream_requests().size() == 1u; }));
}

TEST_F(EventStream, TheServerEndingTheSessionOnTheStreamEndsTheTask)
{
    sign_in();
    auto task = start_stream(0);
    ASSERT_TRUE(wait_for_streams(1));
    // The stream was accepted before the session ended, so the news has to arrive over the open
    // connection. The empty list of waits confirms it: the task did not reconnect to learn of it.
    server().control("POST", "/sessions/expire", nlohmann::json::object());
    ASSERT_TRUE(ended(task));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { EXPIRED }));
    EXPECT_TRUE(waits().empty());
}

TEST_F(EventStream, ABlockCutOffByTheConnectionIsLostAndAskedForAgain)
{
    sign_in();
    ASSERT_EQ(subscribe(4), CommandOutcome(nullptr));
    ASSERT_TRUE(wait_for_streams(1));
    // Slow pieces, one cut inside "é", then the connection drops in the
    // middle of the next block.
    server().control("POST", "/streams/write", {
        { "chunks", { { { "base64", "ZGF0YTogeyJjdXJzb3IiOjUsInQiOiLD" } }, { { "base64", "qSJ9Cg==" } }, "\ndata: {\"cursor\":6" } },
        { "interval_ms", 20 },
        { "then", "destroy" },
    });
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    // The two bytes of é, \xC3\xA9, arrive in different chunks and come out joined, so a cut
    // inside a character does no harm. The block with cursor 6 lacks its closing blank line and is
    // dropped with the connection.
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { "{\"cursor\":5,\"t\":\"\xC3\xA9\"}" }));
    EXPECT_EQ(waits(), (std::vector<long> { 1 }));
    complete_wait();
    ASSERT_TRUE(wait_for_streams(1));
    // 5 is the last accepted cursor. Asking from 6 would skip the packet that was cut off, and
    // asking from 4 would bring back the one already handed on.
    EXPECT_EQ(stream_requests().back().at("target"), "/api/events/stream?after=5");
}

TEST_F(EventStream, ANewerSubscriptionRetiresTheOlderTaskWhileItWaits)
{
    sign_in();
    server().add_rule({ { "path", "/api/events/stream" }, { "times", 1 }, { "status", 503 } });
    auto older = start_stream(1);
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));

    ASSERT_EQ(subscribe(2), CommandOutcome(nullptr));
    EXPECT_EQ(m_f.client->stream_generation.load(), 2u);
    // With the newer task connected, the older one's wait is the single one pending, so
    // complete_next cannot end the wrong wait.
    ASSERT_TRUE(wait_for_streams(1));

    // The older task's wait ends; it stops there, silently, without connecting.
    ASSERT_TRUE(m_f.delay->complete_next());
    ASSERT_TRUE(ended(older));
    auto const requests = stream_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].at("target"), "/api/events/stream?after=1");
    EXPECT_EQ(requests[1].at("target"), "/api/events/stream?after=2");
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { OFFLINE }));
}

TEST_F(EventStream, ANewerSubscriptionRetiresTheOlderTaskWhileItReads)
{
    sign_in();
    auto older = start_stream(1);
    ASSERT_TRUE(wait_for_streams(1));
    ASSERT_EQ(subscribe(2), CommandOutcome(nullptr));
    // Both connections are open at first: raising the generation does not interrupt a read, so the
    // older task finds out when its next chunk arrives.
    ASSERT_TRUE(wait_for_streams(2));

    // Both connections get the next chunk: the older task drops it and its
    // connection; only the newer one hands the packet on.
    ASSERT_EQ(write_packet({ { "cursor", 3 } }), 2u);
    ASSERT_TRUE(ended(older));
    ASSERT_TRUE(wait_for_chat_events(1));
    ASSERT_TRUE(wait_for_streams(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { R"({"cursor":3})" }));
    EXPECT_TRUE(waits().empty());
}

TEST_F(EventStream, A401ToAnApiCallEndsTheStreamAtItsNextChunk)
{
    sign_in();
    auto task = start_stream(0);
    ASSERT_TRUE(wait_for_streams(1));

    server().add_rule({ { "path", "/api/conversations" }, { "status", 401 } });
    platform::fake::FakeVault vault;
    auto const answer = run(session::request(*m_f.client, m_f.runtime, session::DeviceTokenStore(vault), server().origin(),
        { .path = "/api/conversations", .method = "GET", .headers = {} }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->at("status"), 401);

    // One stream still receives the packet, so the 401 did not close the connection at once. The
    // task drops this chunk and ends without a chat event, unlike the expired event it sends when
    // the stream request itself gets a 401.
    ASSERT_EQ(write_packet({ { "cursor", 1 } }), 1u);
    ASSERT_TRUE(ended(task));
    ASSERT_TRUE(wait_for_streams(0));
    EXPECT_TRUE(m_f.chat_events().empty());
    EXPECT_TRUE(waits().empty());
}

TEST_F(EventStream, ANewMessageFromSomeoneElseRaisesItsNotification)
{
    sign_in();
    m_f.client->alerts_enabled = true;
    ASSERT_EQ(subscribe(0), CommandOutcome(nullptr));
    ASSERT_TRUE(wait_for_streams(1));
    server().control("POST", "/messages", { { "conversation", "c1" }, { "author", "jules@quorvale.example" }, { "body", "ping" } });
    server().control("POST", "/messages", { { "conversation", "c1" }, { "author", "alex@quorvale.example" }, { "body", "pong" } });
    // Both messages reach the pages, the account's own included. The filter applies to
    // notifications alone, so two chat events go with one notification.
    ASSERT_TRUE(wait_for_chat_events(2));
    ASSERT_TRUE(m_f.platform.fake_notifier().wait_for_shown(1));
    EXPECT_EQ(m_f.platform.fake_notifier().shown().size(), 1u);
}

TEST_F(EventStream, AFailedSubscriptionLeavesTheRunningTaskAlone)
{
    sign_in();
    auto running = start_stream(0);
    ASSERT_TRUE(wait_for_streams(1));
    // The check fails before the subscription changes shared state. stream_generation keeps the 1
    // that start_stream gave it, so the running task still counts as current and hands on the next
    // packet.
    server().add_rule({ { "path", "/api/me" }, { "status", 500 } });
    EXPECT_EQ(subscribe(0), CommandOutcome(refuse(GENERIC_FAILURE)));
    EXPECT_EQ(m_f.client->stream_generation.load(), 1u);
    ASSERT_EQ(write_packet({ { "cursor", 1 } }), 1u);
    ASSERT_TRUE(wait_for_chat_events(1));
    EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
}

TEST_F(EventStream, ARefusedAccountCheckRejectsOnItsHeadWithoutWaitingForTheBody)
{
    sign_in();
    for (int const status : { 503, 401 }) {
        SCOPED_TRACE(status);
        // The server sends the head and then holds the rest of the body.
        server().add_rule({ { "path", "/api/me" }, { "action", "stall" }, { "status", status } });
        // Spawned by hand instead of through run, because the test has to poll the future and set
        // its own bound on the time.
        auto call = asio::co_spawn(m_f.runtime.executor(), events::subscribe(m_f.app, m_f.client, 0, server().origin()), asio::use_future);
        // Well before the call's own limit, which a wait for the body would reach.
        ASSERT_TRUE(eventually([&] { return call.wait_for(0s) == std::future_status::ready; }, SERVER_CALL_TIMEOUT / 4));
        EXPECT_EQ(call.get(), CommandOutcome(refuse(GENERIC_FAILURE)));
        EXPECT_EQ(m_f.client->stream_generation.load(), 0u);
        EXPECT_TRUE(stream_requests().empty());
    }
}

// The /api/me check of a subscription.
struct MeCase {
    std::string_view name;
    nlohmann::json rule;
    std::optional<std::string> rejection;   // none: accepted
};

void PrintTo(MeCase const& c, std::ostream* out)
{
    *out << c.name << " " << c.rule.dump();
}

// There are three outcomes. A status of 400 or more is refused even with a good email in the body,
// and so is an answer that cannot be read in full as JSON: GENERIC_FAILURE. Readable JSON without
// a text under a top-level email gives SIGN_IN_AGAIN. An empty email text and a 302 that carries
// an email are accepted, so neither the content of the text nor a redirect status counts against
// the account.
std::vector<MeCase> const ME_CASES {
    { .name = "an account", .rule = nullptr, .rejection = std::nullopt },
    { .name = "an empty email", .rule = { { "status", 200 }, { "json", { { "email", "" } } } }, .rejection = std::nullopt },
    { .name = "a 302 with an email", .rule = { { "status", 302 }, { "json", { { "email", "a@b" } } } }, .rejection = std::nullopt },
    { .name = "401", .rule = { { "status", 401 } }, .rejection = GENERIC_FAILURE },
    { .name = "400", .rule = { { "status", 400 }, { "json", { { "email", "a@b" } } } }, .rejection = GENERIC_FAILURE },
    { .name = "599", .rule = { { "status", 599 }, { "json", { { "email", "a@b" } } } }, .rejection = GENERIC_FAILURE },
    { .name = "304 without a body", .rule = { { "status", 304 }, { "body", "" } }, .rejection = GENERIC_FAILURE },
    { .name = "no connection", .rule = { { "action", "reset" }, { "times", nullptr } }, .rejection = GENERIC_FAILURE },
    { .name = "a body cut short", .rule = { { "action", "cut" }, { "json", { { "email", "a@b" } } } }, .rejection = GENERIC_FAILURE },
    { .name = "not JSON", .rule = { { "status", 200 }, { "body", "email" } }, .rejection = GENERIC_FAILURE },
    { .name = "JSON then a NUL", .rule = { { "status", 200 }, { "body_base64", "eyJlbWFpbCI6ImFAYiJ9AHg=" } }, .rejection = GENERIC_FAILURE },
    { .name = "JSON then text", .rule = { { "status", 200 }, { "body", "{\"email\":\"a@b\"} x" } }, .rejection = GENERIC_FAILURE },
    { .name = "email a number", .rule = { { "status", 200 }, { "json", { { "email", 5 } } } }, .rejection = events::SIGN_IN_AGAIN },
    { .name = "email null", .rule = { { "status", 200 }, { "json", { { "email", nullptr } } } }, .rejection = events::SIGN_IN_AGAIN },
    { .name = "Email", .rule = { { "status", 200 }, { "json", { { "Email", "a@b" } } } }, .rejection = events::SIGN_IN_AGAIN },
    { .name = "nested email", .rule = { { "status", 200 }, { "json", { { "me", { { "email", "a@b" } } } } } }, .rejection = events::SIGN_IN_AGAIN },
    { .name = "an array", .rule = { { "status", 200 }, { "json", { "a@b" } } }, .rejection = events::SIGN_IN_AGAIN },
    { .name = "a bare text", .rule = { { "status", 200 }, { "json", "a@b" } }, .rejection = events::SIGN_IN_AGAIN },
};

class SubscribeCheck : public StreamServerTest, public ::testing::WithParamInterface<MeCase> { };

TEST_P(SubscribeCheck, AcceptsOnlyAnAccountWithAnEmailText)
{
    auto const& c = GetParam();
    sign_in();
    if (!c.rule.is_null()) {
        auto rule = c.rule;
        rule["path"] = "/api/me";
        server().add_rule(rule);
    }
    auto const outcome = run(events::subscribe(m_f.app, m_f.client, 3, server().origin()));
    auto const me = server().requests("path=/api/me");
    // At least one, not exactly one: the HTTP client may repeat a request whose connection died,
    // as can happen in the reset case.
    ASSERT_FALSE(me.empty());
    EXPECT_FALSE(me[0].at("headers").contains("origin"));
    if (c.rejection) {
        EXPECT_EQ(outcome, CommandOutcome(refuse(*c.rejection)));
        EXPECT_EQ(m_f.client->stream_generation.load(), 0u);
        // A started task would hold its own share of the client, so the count would stand above
        // m_baseline.
        EXPECT_EQ(m_f.client.use_count(), m_baseline); // no task was started
        EXPECT_TRUE(stream_requests().empty());
    } else {
        EXPECT_EQ(outcome, CommandOutcome(nullptr));
        EXPECT_EQ(m_f.client->stream_generation.load(), 1u);
        ASSERT_TRUE(wait_for_streams(1));
        EXPECT_EQ(stream_requests()[0].at("target"), "/api/events/stream?after=3");
    }
    EXPECT_TRUE(m_f.chat_events().empty());
}

// GoogleTest takes just letters, digits and underscores in these names and needs them distinct, so
// other characters become underscores: "a 302 with an email" turns into a_302_with_an_email. Two
// cases that differ in punctuation alone would collide.
INSTANTIATE_TEST_SUITE_P(Answers, SubscribeCheck, ::testing::ValuesIn(ME_CASES), [](auto const& info) {
    std::string name;
    for (char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

}
}
