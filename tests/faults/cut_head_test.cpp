// SPDX-License-Identifier: MIT
// An answer whose connection closes inside its head, before the blank line
// that ends it, is no answer: the page's call fails with the generic text
// and has no session effect, and a resume keeps the stored token, whatever
// status line came first.
#include "stream_server_fixture.hpp"

#include "platform/fake/fake_vault.hpp"
#include "session/proxy/request_proxy.hpp"
#include "session/token/device_token_store.hpp"
#include "session/token/resume_session.hpp"

namespace quorvale::test {
namespace {

class CutHead : public StreamServerTest {
protected:
    void cut_heads(std::string const& path, std::string const& status_line)
    {
        server().add_rule({ { "path", path }, { "times", nullptr }, { "action", "raw" },
            { "raw", status_line + "\r\nContent-Type: application/json\r\nContent-Len" } });
    }

    session::DeviceTokenStore tokens() { return session::DeviceTokenStore(m_vault); }

    platform::fake::FakeVault m_vault;
};

TEST_F(CutHead, APageCallFailsWithTheGenericTextAndChangesNothing)
{
    sign_in();
    std::string const token(64, 'a');
    tokens().store(token);
    for (auto const& [path, method, status_line] : {
             std::tuple { "/api/me", "GET", "HTTP/1.1 200 OK" },
             std::tuple { "/api/conversations", "GET", "HTTP/1.1 401 Unauthorized" },
             std::tuple { "/api/logout", "POST", "HTTP/1.1 200 OK" },
         }) {
        SCOPED_TRACE(path);
        cut_heads(path, status_line);
        session::ApiRequest call { .path = path, .method = method, .body = std::nullopt, .headers = {} };
        auto const outcome = run(session::request(*m_f.client, m_f.runtime, tokens(), server().origin(), std::move(call)));
        EXPECT_EQ(outcome, CommandOutcome(refuse(GENERIC_FAILURE)));
        EXPECT_EQ(m_f.client->stream_generation.load(), 0u);
        auto const kept = tokens().read();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->view(), token);
    }
}

TEST_F(CutHead, AResumeFailsAndKeepsTheToken)
{
    auto const device = server().issue_device();
    tokens().store(device);
    cut_heads("/auth/desktop/refresh", "HTTP/1.1 401 Unauthorized");
    EXPECT_FALSE(run(session::resume(*m_f.client, m_f.runtime, tokens(), server().origin())));
    auto const kept = tokens().read();
    ASSERT_TRUE(kept) << "a refusal that never arrived whole deleted the token";
    EXPECT_EQ(kept->view(), device);
}

}
}
