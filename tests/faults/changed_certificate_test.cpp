// SPDX-License-Identifier: MIT
// The chat server's address starts presenting a certificate of an authority
// that the program does not carry, while the program holds an open stream,
// pooled connections and TLS sessions of the real server. Every call then
// fails as its rules say (the generic text; false for resume; offline for
// the stream; the sign-in's exchange too), and no byte of a request gets through: the server completes
// no handshake with the program and records no request.
#include "fake_browser.hpp"
#include "log_lines.hpp"
#include "stream_server_fixture.hpp"

#include "events/subscribe_events.hpp"
#include "platform/fake/fake_vault.hpp"
#include "session/proxy/request_proxy.hpp"
#include "session/sign_in/desktop_sign_in.hpp"
#include "session/token/device_token_store.hpp"
#include "session/token/resume_session.hpp"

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

    // A whole desktop sign-in, the browser's part played on the side.
    Result<> sign_in_from_desktop(FakeBrowser& browser)
    {
        session::SignInServices services {
            .client = *m_f.client,
            .runtime = m_f.runtime,
            .server_origin = server().origin(),
            .send = [this](net::HttpRequest const& request, net::HeadCheck wants_body) { return m_f.client->http_client.fetch_judged(request, std::move(wants_body)); },
            .tokens = tokens(),
            .open_browser = browser.opener(),
            .show_main_window = [] { },
            .log = m_log.sink(),
        };
        auto outcome = run(session::desktop_sign_in(std::move(services)));
        browser.finish();
        return outcome;
    }

    platform::fake::FakeVault m_vault;
    LogLines m_log;
};

TEST_F(ChangedCertificate, EveryCallFailsAndNoRequestReachesTheServer)
{
    sign_in();
    auto const device = server().issue_device();
    tokens().store(device);
    auto task = start_stream(0);
    ASSERT_TRUE(wait_for_streams(1));
    auto const before = request("/api/me", "GET");
    ASSERT_TRUE(before) << before.error().message;
    ASSERT_EQ(before->at("status"), 200);

    server().present_certificate("rogue-server");
    // The swap cut the stream; it waits its first delay.
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    server().control("DELETE", "/requests");
    ASSERT_TRUE(m_f.delay->complete_next());
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { OFFLINE }));
    EXPECT_EQ(waits(), (std::vector<long> { 1, 2 }));

    EXPECT_EQ(request("/api/me", "GET"), CommandOutcome(refuse(GENERIC_FAILURE)));
    EXPECT_EQ(request("/api/conversations/c1/messages", "POST", R"({"body":"hi","client_id":"x"})"), CommandOutcome(refuse(GENERIC_FAILURE)));
    // A sign-out would carry the device token: it must not leave.
    EXPECT_EQ(request("/api/logout", "POST", "{}"), CommandOutcome(refuse(GENERIC_FAILURE)));
    EXPECT_FALSE(run(session::resume(*m_f.client, m_f.runtime, tokens(), server().origin())));
    EXPECT_EQ(run(events::subscribe(m_f.app, m_f.client, 0, server().origin())), CommandOutcome(refuse(GENERIC_FAILURE)));
    // The browser brings a code back, but the exchange cannot be made.
    FakeBrowser browser(server());
    EXPECT_EQ(sign_in_from_desktop(browser), Result<>(refuse(GENERIC_FAILURE)));
    EXPECT_TRUE(browser.reply().has_value()) << "the browser reached the listener";
    EXPECT_TRUE(std::ranges::none_of(m_log.lines(), [](auto const& line) { return line.starts_with("exchange status"); }));

    auto const record = server().tls_record();
    EXPECT_EQ(record.accepted, 0) << "a handshake with the program completed";
    EXPECT_GE(record.failures, 7) << "the stream, three calls, the resume, the subscription and the exchange each tried";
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
    EXPECT_EQ(task.wait_for(0s), std::future_status::timeout);
}

}
}
