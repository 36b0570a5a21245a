// SPDX-License-Identifier: MIT
// The path to the server goes silent without closing (a network switch, a
// VPN change, a NAT that forgets the flow), played by a pass-through that
// stops carrying the bytes of the connections open at that moment while new
// ones still get through. At most the calls already on a silent connection
// fail; the call after them opens a fresh connection, over HTTP/2 as over
// HTTP/1.1, and the event stream that shared the silent connection ends as a
// dropped one does and comes back on a fresh connection.
#include "stream_server_fixture.hpp"

#include "pass_through.hpp"
#include "platform/fake/fake_vault.hpp"
#include "session/proxy/request_proxy.hpp"
#include "session/token/device_token_store.hpp"
#include "time_scale.hpp"

#include <optional>

namespace quorvale::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Protocol {
    char const* name;
    bool http2;
};

void PrintTo(Protocol const& protocol, std::ostream* out)
{
    *out << protocol.name;
}

class SilentConnection : public StreamServerTest, public ::testing::WithParamInterface<Protocol> {
protected:
    void SetUp() override
    {
        StreamServerTest::SetUp();
        if (!GetParam().http2)
            server().offer_http2(false);
        auto const origin = server().origin();
        m_relay.emplace(static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1))));
        m_origin = "https://127.0.0.1:" + std::to_string(m_relay->port());
        sign_in();
    }

    void TearDown() override
    {
        // Closing the frozen connections lets whatever still waits on them end.
        m_relay.reset();
        StreamServerTest::TearDown();
    }

    std::future<CommandOutcome> start_call(std::chrono::milliseconds limit)
    {
        session::ApiRequest call { .path = "/api/me", .method = "GET", .body = std::nullopt, .headers = {} };
        return asio::co_spawn(m_f.runtime.executor(),
            session::request(*m_f.client, m_f.runtime, session::DeviceTokenStore(m_vault), m_origin, std::move(call), limit),
            asio::use_future);
    }

    // Whether the page got the server's answer, or the generic failure.
    static bool answered(CommandOutcome const& outcome) { return outcome && outcome->at("status") == 200; }
    static bool refused(CommandOutcome const& outcome) { return outcome == CommandOutcome(refuse(GENERIC_FAILURE)); }

    std::chrono::milliseconds const m_limit { scaled(std::chrono::seconds(1)) };
    platform::fake::FakeVault m_vault;
    std::optional<PassThrough> m_relay;
    std::string m_origin;
};

TEST_P(SilentConnection, OnlyTheCallsOnItFailAndWhatComesNextGoesOnAFreshConnection)
{
    ASSERT_TRUE(answered(start_call(m_limit).get()));
    ASSERT_EQ(m_relay->connections(), 1u);
    m_relay->freeze();

    // One call at a time: the first meets the silence and fails at its
    // limit, the next is answered on a connection of its own.
    auto const start = Clock::now();
    EXPECT_TRUE(refused(start_call(m_limit).get()));
    EXPECT_GE(Clock::now() - start, m_limit);
    EXPECT_TRUE(answered(start_call(m_limit).get())) << "a call after the silence went on the silent connection";
    EXPECT_EQ(m_relay->connections(), 2u);

    // Several in flight: one of them takes the connection that is idle,
    // and goes silent with it. Over HTTP/2 the others join it and end with
    // it, before their own longer limit; over HTTP/1.1 each opens its own.
    m_relay->freeze();
    auto const longer = 3 * m_limit;
    auto const started = Clock::now();
    std::vector<std::future<CommandOutcome>> calls;
    calls.push_back(start_call(m_limit));
    for (int i = 0; i < 3; ++i)
        calls.push_back(start_call(longer));
    int refusals = 0;
    for (auto& call : calls) {
        auto const outcome = call.get();
        EXPECT_TRUE(refused(outcome) || answered(outcome)) << (outcome ? outcome->dump() : outcome.error().message);
        refusals += refused(outcome);
    }
    if (GetParam().http2) {
        EXPECT_EQ(refusals, 4);
        EXPECT_LT(Clock::now() - started, longer) << "the calls that shared the silent connection waited out their own limit";
    } else {
        EXPECT_EQ(refusals, 1);
    }
    std::size_t const before = m_relay->connections();
    EXPECT_TRUE(answered(start_call(m_limit).get())) << "a call after the silence went on the silent connection";
    if (GetParam().http2) {
        EXPECT_EQ(m_relay->connections(), before + 1) << "the call after the silence opened no connection of its own";
    } else {
        // The answered calls' connections may be reused, unless the server
        // has closed them as idle meanwhile (after 5 s, which a slow tree's
        // longer limits reach): at most one more.
        EXPECT_LE(m_relay->connections(), before + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, SilentConnection,
    ::testing::Values(Protocol { .name = "HTTP2", .http2 = true }, Protocol { .name = "HTTP1_1", .http2 = false }),
    [](auto const& info) { return std::string(info.param.name); });

// Over HTTP/2 the event stream and the page's calls share one connection.
// When a call on it fails at its limit with nothing of its answer, the
// stream there ends as a dropped connection does: nothing emitted, its
// delay, then a connection of its own that carries its packets.
class SilentSharedConnection : public SilentConnection { };

TEST_P(SilentSharedConnection, TheEventStreamOnItReconnectsOnAFreshConnection)
{
    auto task = asio::co_spawn(m_f.runtime.executor(),
        events::run_event_stream({ .app = m_f.app, .email = "alex@quorvale.example", .client = m_f.client, .after = 0,
                                     .generation = m_f.client->stream_generation.fetch_add(1) + 1 },
            m_origin),
        asio::use_future);
    ASSERT_TRUE(wait_for_streams(1));
    ASSERT_TRUE(answered(start_call(m_limit).get()));
    ASSERT_EQ(m_relay->connections(), 1u) << "the call did not share the stream's connection";

    m_relay->freeze();
    EXPECT_TRUE(refused(start_call(m_limit).get()));
    ASSERT_TRUE(m_f.delay->wait_for_pending(1)) << "the stream stayed on the silent connection";
    EXPECT_EQ(waits(), (std::vector<long> { 1 }));
    EXPECT_TRUE(m_f.chat_events().empty());

    ASSERT_TRUE(m_f.delay->complete_next());
    ASSERT_TRUE(eventually([&] { return stream_requests().size() == 2; }));
    EXPECT_EQ(stream_requests().back().at("target"), "/api/events/stream?after=0");
    EXPECT_EQ(m_relay->connections(), 2u);
    // The server still holds the silent stream too; only the new one reaches
    // the program.
    ASSERT_TRUE(eventually([&] { return open_streams() == 2; }));
    EXPECT_EQ(write_packet({ { "cursor", 3 }, { "events", nlohmann::json::array() } }), 2u);
    ASSERT_TRUE(wait_for_chat_events(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { R"({"cursor":3,"events":[]})" }));
    EXPECT_TRUE(answered(start_call(m_limit).get()));
    EXPECT_EQ(m_relay->connections(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, SilentSharedConnection, ::testing::Values(Protocol { .name = "HTTP2", .http2 = true }),
    [](auto const& info) { return std::string(info.param.name); });

}
}
