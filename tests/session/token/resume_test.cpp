// SPDX-License-Identifier: MIT
#include "../server_fixture.hpp"

#include "eventually.hpp"

#include "session/proxy/request_proxy.hpp"
#include "session/token/resume_session.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace quorvale::session {
namespace {

using test::header_of;

// Runs session::resume against the fake chat server and checks when the stored device token is
// kept, replaced or deleted. A test puts a text in the store, often scripts the refresh answer
// with a rule, lets resume finish, then compares the store and the server's recorded requests with
// what it expects. start_resume returns a future, so a second resume or a sign-out can begin
// before the first resume has ended. The request log grows through a test, so expected counts
// include the test's own earlier resumes.
class ResumeTest : public test::ServerTest {
protected:
    bool resume() { return resume_session(); }

    std::size_t refresh_calls() { return server().requests("path=/auth/desktop/refresh").size(); }

    // use_future makes co_spawn return at once: the coroutine runs on the runtime's executor, and
    // get() hands back its result or rethrows what it threw.
    std::future<bool> start_resume()
    {
        return asio::co_spawn(runtime().executor(), session::resume(m_client, runtime(), m_tokens, server().origin()), asio::use_future);
    }

    // Refresh answers come late, so calls started together overlap on the wire.
    void slow_refreshes() const
    {
        server().add_rule({ { "path", "/auth/desktop/refresh" }, { "action", "pass" }, { "delay_ms", 300 }, { "times", nullptr } });
    }

    // Waits until the server has seen `count` refresh calls.
    bool refreshes_arrived(std::size_t count)
    {
        return test::eventually([&] { return refresh_calls() >= count; }, std::chrono::seconds(10));
    }
};

// Each refresh retires the token it was sent. Two resumes that both read the
// same token would see the second refused, and it would delete the token the
// first had just stored: the next start would find none.
TEST_F(ResumeTest, OverlappingResumesTakeTurnsAndKeepAWorkingToken)
{
    store_token(server().issue_device());
    slow_refreshes();
    auto first = start_resume();
    auto second = start_resume();
    // The waits are bounded, so two resumes that block each other fail the test here instead of
    // hanging it in get().
    ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());

    auto const sent = server().requests("path=/auth/desktop/refresh");
    ASSERT_EQ(sent.size(), 2u);
    // The body carries the token, so two different bodies show that the second resume read the
    // store only after the first had written to it.
    EXPECT_NE(sent[0].at("body"), sent[1].at("body")) << "the second resume sends the token the first stored";
    server().control("DELETE", "/rules");
    EXPECT_TRUE(resume()) << "the stored token still works";
}

// A sign-out during a resume waits for it, then revokes and deletes the token
// that resume stored, so no token outlives the sign-out.
TEST_F(ResumeTest, SignOutDuringAResumeDeletesTheTokenThatResumeStored)
{
    store_token(server().issue_device());
    // This resume accounts for the first refresh call, which is why the wait below asks for two.
    ASSERT_TRUE(resume());
    slow_refreshes();
    auto resuming = start_resume();
    // The second call is now on record while its answer is held back for 300 ms, so the sign-out
    // below starts in the middle of that resume.
    ASSERT_TRUE(refreshes_arrived(2));
    auto const signed_out = send_request({ .path = "/api/logout", .method = "POST" });
    ASSERT_TRUE(signed_out) << signed_out.error().message;
    EXPECT_EQ(signed_out->at("status"), 200);
    ASSERT_EQ(resuming.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(resuming.get());

    EXPECT_EQ(stored_text(), std::nullopt);
    auto const logouts = server().requests("path=/api/logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_NE(logouts[0].at("body"), "{}") << "the sign-out revoked the rotated token";
}

// Three of the texts miss the valid form by one step: 63 and 65 characters lie on both sides of
// 64, and the third has the right length but ends in g, which is no hex digit. The first resume
// runs with nothing stored.
TEST_F(ResumeTest, NoValidTokenMeansNoCall)
{
    EXPECT_FALSE(resume());
    for (std::string const& text : { std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string() }) {
        store_token(text);
        EXPECT_FALSE(resume()) << text;
        EXPECT_EQ(stored_text(), text) << "an unusable token is left in place";
    }
    EXPECT_EQ(server().requests().size(), 0u);
}

TEST_F(ResumeTest, AcceptedTokenIsRotated)
{
    auto const issued = server().issue_device();
    store_token(issued);
    auto const generation = m_client.stream_generation.load();
    EXPECT_TRUE(resume());

    auto const sent = server().requests("path=/auth/desktop/refresh");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("method"), "POST");
    EXPECT_EQ(sent[0].at("body"), "{\"token\":\"" + issued + "\"}");
    // Ten bytes of {"token":" plus 64 of token plus 2 of "} make 76.
    EXPECT_EQ(sent[0].at("body_length"), 76);
    EXPECT_EQ(header_of(sent[0], "origin"), server().origin());
    EXPECT_EQ(header_of(sent[0], "content-type"), "application/json");
    // With an Expect header the client could hold the body back until the server answers 100
    // Continue.
    EXPECT_EQ(header_of(sent[0], "expect"), std::nullopt);

    auto const rotated = stored_token();
    ASSERT_TRUE(rotated);
    EXPECT_NE(*rotated, issued);
    EXPECT_EQ(m_client.stream_generation.load(), generation) << "resume leaves the generation alone";

    // The old token is spent; the rotated one works.
    EXPECT_TRUE(resume());
    EXPECT_NE(stored_token(), rotated);
}

TEST_F(ResumeTest, SuccessWithoutANewTokenKeepsTheStoredOne)
{
    server().control("POST", "/settings", { { "rotate_tokens", false } });
    auto const issued = server().issue_device();
    store_token(issued);
    EXPECT_TRUE(resume());
    EXPECT_EQ(stored_token(), issued);
}

TEST_F(ResumeTest, AnySuccessfulAnswerWhateverItsBody)
{
    // The server never issued this token. It need not, because the rule scripts the answer; the
    // token only has to pass the form check, which takes capital hex digits too.
    std::string const token(64, 'E');
    struct Case {
        char const* name;
        nlohmann::json rule;
        std::optional<std::string> stored_after;
    };
    // Success is decided by the status alone, and the store changes only when the body is a JSON
    // object with a string under the exact key device. So 299 with 64 twos replaces the token,
    // while a body cut short still counts as success and leaves it in place.
    Case const cases[] = {
        { .name = "204 empty", .rule = { { "status", 204 } }, .stored_after = token },
        { .name = "not JSON", .rule = { { "status", 200 }, { "body", "device" } }, .stored_after = token },
        { .name = "array", .rule = { { "status", 200 }, { "json", { 1, 2 } } }, .stored_after = token },
        { .name = "null", .rule = { { "status", 200 }, { "body", "null" } }, .stored_after = token },
        { .name = "no device", .rule = { { "status", 200 }, { "json", { { "ok", true } } } }, .stored_after = token },
        { .name = "device a number", .rule = { { "status", 200 }, { "json", { { "device", 5 } } } }, .stored_after = token },
        { .name = "device null", .rule = { { "status", 200 }, { "json", { { "device", nullptr } } } }, .stored_after = token },
        { .name = "Device capitalised", .rule = { { "status", 200 }, { "json", { { "Device", std::string(64, '1') } } } }, .stored_after = token },
        { .name = "299", .rule = { { "status", 299 }, { "json", { { "device", std::string(64, '2') } } } }, .stored_after = std::string(64, '2') },
        { .name = "body cut short", .rule = { { "status", 200 }, { "action", "cut" }, { "json", { { "device", std::string(64, '3') } } } }, .stored_after = token },
        { .name = "any text is stored", .rule = { { "status", 200 }, { "json", { { "device", "short" } } } }, .stored_after = "short" },
    };
    for (auto const& c : cases) {
        store_token(token);
        auto rule = c.rule;
        rule["path"] = "/auth/desktop/refresh";
        server().add_rule(rule);
        EXPECT_TRUE(resume()) << c.name;
        EXPECT_EQ(stored_text(), c.stored_after) << c.name;
    }
}

TEST_F(ResumeTest, EmptyNewTokenIsStoredAndEndsLaterResumes)
{
    store_token(std::string(64, 'a'));
    server().add_rule({ { "path", "/auth/desktop/refresh" }, { "status", 200 }, { "json", { { "device", "" } } } });
    EXPECT_TRUE(resume());
    EXPECT_EQ(stored_text(), "");
    // Empties the request log, so the zero below speaks for the second resume alone.
    server().control("DELETE", "/requests");
    EXPECT_FALSE(resume());
    EXPECT_EQ(server().requests().size(), 0u);
}

TEST_F(ResumeTest, RefusedTokenIsDeleted)
{
    store_token(std::string(64, 'd'));  // unknown to the server: it answers 401
    auto const generation = m_client.stream_generation.load();
    EXPECT_FALSE(resume());
    EXPECT_EQ(stored_text(), std::nullopt);
    EXPECT_EQ(m_client.stream_generation.load(), generation);
    EXPECT_FALSE(resume());
    // Two resumes but one call: the second found no token left to send.
    EXPECT_EQ(refresh_calls(), 1u);
}

TEST_F(ResumeTest, OtherFailuresKeepTheToken)
{
    std::string const token(64, '9');
    // Each answer offers a new token, which must be ignored because the status is no success. 300
    // is the first value past the accepted 299, and 403 shows that a refusal other than 401 does
    // not delete the token.
    for (int const status : { 300, 302, 403, 500 }) {
        store_token(token);
        server().add_rule({ { "path", "/auth/desktop/refresh" }, { "status", status }, { "json", { { "device", std::string(64, '0') } } } });
        EXPECT_FALSE(resume()) << status;
        EXPECT_EQ(stored_token(), token) << status;
    }
    server().add_rule({ { "path", "/auth/desktop/refresh" }, { "action", "reset" } });
    EXPECT_FALSE(resume());
    EXPECT_EQ(stored_token(), token);
}

TEST_F(ResumeTest, UnreachableServerKeepsTheToken)
{
    // A loopback port held by a socket that is bound but not listening, so
    // a connection is refused and nobody else can take the port meanwhile.
    int const probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero from the initializer, so the kernel picks a free one and getsockname
    // reads it back.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);

    std::string const token(64, '8');
    store_token(token);
    EXPECT_FALSE(run(session::resume(m_client, runtime(), m_tokens, "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)))));
    EXPECT_EQ(stored_token(), token);
    close(probe);
}

}
}
