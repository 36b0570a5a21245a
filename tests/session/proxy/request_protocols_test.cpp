// SPDX-License-Identifier: MIT
// The page's calls and the resume against a server that offers HTTP/2 and
// one that speaks HTTP/1.1 alone: the same headers on the wire, the same
// answers, one cookie jar, and calls in flight together each with its own
// answer.
#include "../server_fixture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <future>
#include <ostream>
#include <string>
#include <vector>

namespace quorvale::session {
namespace {

using test::header_of;

// One server set-up that the whole suite runs against. The name becomes part of the test's name,
// http2 decides what the server offers, and http is what each recorded call must then show.
struct Protocol {
    char const* name;
    bool http2;
    char const* http;   // the version the server records
};

// GoogleTest finds this overload through the parameter's namespace and uses it in failure
// messages; without it, it would print the struct's raw bytes.
void PrintTo(Protocol const& protocol, std::ostream* out)
{
    *out << protocol.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring a second testing::Test
// base beside the one ServerTest already has.
class RequestProtocols : public test::ServerTest, public ::testing::WithParamInterface<Protocol> {
protected:
    // HTTP/2 is switched off here, before a test opens its first connection, because a TLS
    // connection settles its HTTP version in the handshake and keeps it.
    void SetUp() override
    {
        ServerTest::SetUp();
        if (!GetParam().http2)
            server().offer_http2(false);
    }

    CommandOutcome get(std::string path, std::map<std::string, std::string> headers = {})
    {
        return send_request({ .path = std::move(path), .method = "GET", .headers = std::move(headers) });
    }

    // Stores a newly issued device token and lets the resume trade it for a session cookie in the
    // client's jar. ASSERT_TRUE needs a void function and leaves only this one.
    void sign_in()
    {
        store_token(server().issue_device());
        ASSERT_TRUE(resume_session());
    }
};

TEST_P(RequestProtocols, HeadersOnTheWireFollowTheRules)
{
    sign_in();
    auto const refresh = server().requests("path=/auth/desktop/refresh");
    ASSERT_EQ(refresh.size(), 1u);
    EXPECT_EQ(header_of(refresh[0], "origin"), server().origin());

    // The map compares keys with case, so both spellings of If-None-Match are in it side by side.
    // Only the exact one may reach the server, and the page's User-Agent and X-Page may not.
    ASSERT_TRUE(get("/api/people", { { "If-None-Match", "\"p1\"" }, { "if-none-match", "lower" }, { "User-Agent", "page" }, { "X-Page", "1" } }));
    ASSERT_TRUE(send_request({ .path = "/api/dm", .method = "POST", .body = "{\"email\":\"sam@quorvale.example\"}", .headers = { { "Content-Type", "text/plain" } } }));
    auto const calls = server().requests("prefix=/api/");
    // The calls were made one after the other, so calls[0] is the GET and calls[1] the POST. The
    // count is asserted because both are indexed below.
    ASSERT_EQ(calls.size(), 2u);
    for (auto const& call : calls) {
        SCOPED_TRACE(call.at("path").get<std::string>());
        EXPECT_EQ(call.at("http"), GetParam().http);
        EXPECT_EQ(header_of(call, "origin"), server().origin());
        EXPECT_EQ(header_of(call, "accept"), "*/*");
        for (auto const* absent : { "user-agent", "accept-encoding", "x-page", "expect", "connection" })
            EXPECT_EQ(header_of(call, absent), std::nullopt) << absent;
        // The session cookie the resume brought.
        EXPECT_TRUE(header_of(call, "cookie").value_or("").starts_with("qv_session=")) << call.dump();
    }
    EXPECT_EQ(header_of(calls[0], "if-none-match"), "\"p1\"");
    EXPECT_EQ(header_of(calls[0], "content-type"), std::nullopt);
    EXPECT_EQ(header_of(calls[1], "if-none-match"), std::nullopt);
    // The page asked for text/plain; the program's own type replaces it, and only on the call that
    // has a body.
    EXPECT_EQ(header_of(calls[1], "content-type"), "application/json");
    EXPECT_EQ(calls[1].at("body"), "{\"email\":\"sam@quorvale.example\"}");
}

TEST_P(RequestProtocols, AnEtagComesBackAndANotModifiedIsAnAnswer)
{
    sign_in();
    auto const first = get("/api/conversations/c1/messages");
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->at("status"), 200);
    ASSERT_EQ(first->at("headers").size(), 1u) << first->dump();
    auto const etag = first->at("headers").at("etag").get<std::string>();

    auto const again = get("/api/conversations/c1/messages", { { "If-None-Match", etag } });
    ASSERT_TRUE(again) << again.error().message;
    // Comparing the dumped text checks the order of the members as well as their values.
    EXPECT_EQ(again->dump(), (nlohmann::ordered_json { { "status", 304 }, { "body", "" }, { "headers", { { "etag", etag } } } }).dump());
}

TEST_P(RequestProtocols, CallsInFlightTogetherEachGetTheirOwnAnswer)
{
    constexpr int CALLS = 30;
    sign_in();
    // Held long enough for all of them to be at the server at once.
    server().add_rule({ { "prefix", "/api/" }, { "action", "pass" }, { "delay_ms", 300 }, { "times", nullptr } });
    // Taken after the sign-in, so that the connection the resume opened is not counted among the
    // new ones.
    auto const before = server().tls_record().accepted;
    std::vector<std::future<CommandOutcome>> calls;
    for (int i = 0; i < CALLS; ++i) {
        // Every third call asks for something this account may not see.
        std::string const path = i % 3 == 2 ? "/api/conversations/c3/messages" : i % 3 == 1 ? "/api/people" : "/api/me";
        // Spawned straight on the runtime, because send_request returns a finished outcome and
        // would run the calls one at a time. The future lets the loop go on while the call is in
        // flight.
        calls.push_back(asio::co_spawn(runtime().executor(),
            session::request(m_client, runtime(), m_tokens, server().origin(), { .path = path, .method = "GET" }, SERVER_CALL_TIMEOUT),
            asio::use_future));
    }
    for (int i = 0; i < CALLS; ++i) {
        // Waits for call i in particular, so an answer delivered to the wrong call shows up as a
        // mismatch. Call 5, for example, has 5 % 3 = 2: it asked for c3 and must get the 404,
        // whichever call finished first.
        auto const outcome = calls[i].get();
        ASSERT_TRUE(outcome) << i << ": " << outcome.error().message;
        auto const body = nlohmann::json::parse(outcome->at("body").get<std::string>());
        switch (i % 3) {
        case 0:
            EXPECT_EQ(outcome->at("status"), 200) << i;
            EXPECT_EQ(body.at("email"), "alex@quorvale.example") << i;
            break;
        case 1:
            EXPECT_EQ(outcome->at("status"), 200) << i;
            EXPECT_TRUE(body.is_array()) << i;
            break;
        default:
            EXPECT_EQ(outcome->at("status"), 404) << i;
            EXPECT_TRUE(body.contains("error")) << i;
        }
    }
    // On HTTP/2 all 30 calls are streams on the resume's connection, so none is opened. On
    // HTTP/1.1 a connection carries one call at a time: one call may take over the resume's
    // connection, and the other 29 need their own.
    auto const opened = server().tls_record().accepted - before;
    if (GetParam().http2)
        EXPECT_EQ(opened, 0) << "the calls did not share the resume's connection";
    else
        EXPECT_GE(opened, CALLS - 1) << "calls in flight on HTTP/1.1 each need a connection";
    for (auto const& call : server().requests("prefix=/api/"))
        EXPECT_TRUE(header_of(call, "cookie").value_or("").starts_with("qv_session=")) << call.dump();
}

TEST_P(RequestProtocols, ALongRunOfCallsOnOneClientAllGetAnswers)
{
    // libcurl resets the stream of every answer without data of its own (a
    // 304 here), and a server's guard against floods of resets may end the
    // connection under the calls after about a thousand.
    sign_in();
    auto const first = get("/api/conversations/c1/messages");
    ASSERT_TRUE(first) << first.error().message;
    auto const etag = first->at("headers").at("etag").get<std::string>();
    // The count lies above the thousand or so resets named above, so the run goes on past the
    // point where the server may drop the connection. The calls go one by one, and the first that
    // fails ends the test with its number.
    for (int i = 0; i < 1200; ++i) {
        auto const again = get("/api/conversations/c1/messages", { { "If-None-Match", etag } });
        ASSERT_TRUE(again) << "call " << i << ": " << again.error().message;
        ASSERT_EQ(again->at("status"), 304) << "call " << i;
    }
}

// With the empty prefix, a test is named by suite, test and protocol alone, such as
// RequestProtocols.HeadersOnTheWireFollowTheRules/Http2. GoogleTest takes only letters, digits and
// underscores in the last part, which is why the names are "Http2" and "Http1Only".
INSTANTIATE_TEST_SUITE_P(, RequestProtocols,
    ::testing::Values(Protocol { .name = "Http2", .http2 = true, .http = "2.0" }, Protocol { .name = "Http1Only", .http2 = false, .http = "1.1" }),
    [](auto const& info) { return std::string(info.param.name); });

}
}
