// SPDX-License-Identifier: MIT
// The chat server's address starts presenting a certificate of an authority
// that the program does not carry, while the program holds an open stream,
// pooled connections and TLS sessions of the real server. Every call then
// fails as its rules say (the generic text; false for resume; offline for
// the stream), and no byte of a request gets through: the server completes
// no handshake with the program and records no request.
#include "stream_server_fixture.hpp"

#include "events/subscribe.hpp"
#include "platform/fake/fake_vault.hpp"
#include "session/device_token_store.hpp"
#include "session/request_proxy.hpp"
#include "session/resume.hpp"

namespace quorvale::test {
namespace {

std::string const OFFLINE = R"({"offline":true})";

class ChangedCertificate : public StreamServerTest {
protected:
    session::DeviceTokenStore tokens() { return session::DeviceTokenStore(m_vault); }

    CommandOutcome request(std::string path, std::string method, std::optional<std::string> body = std::nullopt)
    {
        session::ApiRequest call { .path = std::move(path), .method = std::move(method), .body = std::move(body), .headers = {} };
        return run(session::request(*m_f.client, m_f.runtime, tokens(), server().origin(), std::move(call)));
    }

    platform::fake::FakeVault m_vault;
};

TEST_F(ChangedCertificate, EveryCallFailsAndNoRequestReachesTheServer)
{
    sign_in();
    auto const device = server().issue_device();
    tokens().store(device);
    auto task = start_stream(0);
    ASSERT_TRUE(wait_for_streams(1));
    auto const before = request("/api/me", "GET");
    ASSERT_TRUE(before) << before.error();
    ASSERT_EQ(before->at("status"), 200);

    server().present_certificate("rogue-server");
    // The swap cut the stream; it waits its first delay.
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    server().control("DELETE", "/requests");
    ASSERT_TRUE(m_f.delay->complete_next());
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { OFFLINE }));

    EXPECT_EQ(request("/api/me", "GET"), CommandOutcome(refuse(GENERIC_FAILURE)));
    EXPECT_EQ(request("/api/conversations/c1/messages", "POST", R"({"body":"hi","client_id":"x"})"), CommandOutcome(refuse(GENERIC_FAILURE)));
    // A sign-out would carry the device token: it must not leave.
    EXPECT_EQ(request("/api/logout", "POST", "{}"), CommandOutcome(refuse(GENERIC_FAILURE)));
    EXPECT_FALSE(run(session::resume(*m_f.client, m_f.runtime, tokens(), server().origin())));
    EXPECT_EQ(run(events::subscribe(m_f.app, m_f.client, 0, server().origin())), CommandOutcome(refuse(GENERIC_FAILURE)));

    auto const record = server().tls_record();
    EXPECT_EQ(record.accepted, 0) << "a handshake with the program completed";
    EXPECT_GE(record.failures, 6) << "the stream, three calls, the resume and the subscription each tried";
    EXPECT_TRUE(server().requests().empty());
    auto const kept = tokens().read();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->view(), device);
    EXPECT_EQ(m_f.client->stream_generation.load(), 1u);

    // The real certificate again: the stream's next attempt gets through
    // (which also shows that the record above would have seen a handshake).
    server().present_certificate("server");
    ASSERT_TRUE(m_f.delay->complete_next());
    ASSERT_TRUE(wait_for_streams(1));
    EXPECT_GE(server().tls_record().accepted, 1);
    ASSERT_EQ(write_packet({ { "cursor", 3 } }), 1u);
    ASSERT_TRUE(wait_for_chat_events(2));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { OFFLINE, R"({"cursor":3})" }));
    EXPECT_EQ(waits(), (std::vector<long> { 1, 2 }));
    EXPECT_EQ(task.wait_for(0s), std::future_status::timeout);
}

}
}
