// SPDX-License-Identifier: MIT
#include "../server_fixture.hpp"

#include "session/proxy/api_path.hpp"
#include "session/proxy/request_proxy.hpp"
#include "session/token/resume_session.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvale::session {
namespace {

using test::header_of;

// Raw answer bytes travel to the server base64-encoded so that none is lost.
std::string base64(std::string_view bytes)
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each round takes up to three bytes and writes four characters; n is below 3 only in the last
    // round.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t const n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned value = 0;
        // Missing bytes count as zero, so the value always fills 24 bits. The cast to unsigned
        // char keeps a byte from 0x80 up from being sign-extended over the bytes already
        // collected.
        for (std::size_t k = 0; k < 3; ++k)
            value = value << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        // n bytes fill n + 1 characters, and "=" makes up the rest. For "ok", n is 2 and the value
        // is 0x6F6B00; its six-bit groups 27, 54 and 44 give "b2s", and the fourth place becomes
        // "=".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? alphabet[(value >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Runs page calls through the program's request code against the test server, then compares three
// sides: the outcome the page gets, the request the server recorded, and the state left in the
// client and the token store.
class RequestProxyTest : public test::ServerTest {
protected:
    CommandOutcome call(ApiRequest const& request) { return send_request(request); }

    CommandOutcome get(std::string path, std::map<std::string, std::string> headers = {})
    {
        return call({ .path = std::move(path), .method = "GET", .headers = std::move(headers) });
    }

    // Signs this test's client in the way the program does at start.
    void sign_in()
    {
        store_token(server().issue_device());
        ASSERT_TRUE(resume_session());
        // Drops the sign-in's own requests from the server's list, so that a test sees only the
        // calls it makes itself.
        server().control("DELETE", "/requests");
    }

    // The newest request the server recorded. ASSERT cannot be used in a function that returns a
    // value, so an empty list is reported with EXPECT and answered with an empty object instead of
    // calling back() on nothing.
    nlohmann::json last_request()
    {
        auto const all = server().requests();
        EXPECT_FALSE(all.empty());
        return all.empty() ? nlohmann::json::object() : all.back();
    }

    // The head lines are complete, each with its own line break, because they are pasted into a
    // raw answer. No etag means the page must see no header at all, while an empty etag is still a
    // header with an empty value.
    struct EtagCase {
        char const* name;
        std::string head_lines;
        std::optional<std::string> etag;
    };

    // A raw HTTP/1.1 answer with the case's lines and `more_lines` in its
    // head gives the page the case's clean tag as its one header, or none.
    void expect_etag(EtagCase const& c, std::string const& more_lines)
    {
        // Written byte by byte because the cases hold heads that an ordinary server would not
        // produce. Content-Length matches the two bytes of "ok", so only the head under test can
        // make the call go wrong.
        std::string const raw = "HTTP/1.1 200 OK\r\n" + c.head_lines + more_lines + "Content-Length: 2\r\nConnection: close\r\n\r\nok";
        server().add_rule({ { "path", "/api/people" }, { "action", "raw" }, { "raw_base64", base64(raw) } });
        auto const outcome = get("/api/people");
        // Leaves only this helper on failure, so the caller's loop still runs the remaining cases.
        ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().message;
        auto const& headers = outcome->at("headers");
        if (c.etag) {
            EXPECT_EQ(headers.size(), 1u) << c.name;
            // The fallback text turns a missing tag into a readable mismatch instead of an
            // exception.
            EXPECT_EQ(headers.value("etag", "<none>"), *c.etag) << c.name;
        } else {
            EXPECT_TRUE(headers.empty()) << c.name << ": " << headers.dump();
        }
        EXPECT_EQ(outcome->at("status"), 200) << c.name;
        EXPECT_EQ(outcome->at("body"), "ok") << c.name;
    }
};

// One request that must be refused, with the error text expected for it. The defaults describe a
// plain GET without a body or headers, so a row names only what makes it wrong.
struct Refusal {
    char const* name;
    std::string path;
    std::string method { "GET" };
    std::size_t body_size { 0 };
    // Keeps "no body" apart from "an empty body", which a body_size of 0 alone could not do.
    bool with_body { false };
    // Repeated `body_size` times; a multi-byte unit shows the limit counts bytes.
    std::string body_unit { "x" };
    std::map<std::string, std::string> headers {};
    std::string text;
};

TEST_F(RequestProxyTest, RefusalsInOrderAndNothingSent)
{
    // Five bytes of prefix and MAX_API_PATH_LENGTH - 4 letters make one byte more than the limit.
    std::string const long_path = "/api/" + std::string(MAX_API_PATH_LENGTH - 4, 'a');
    // The text tells which check refused. The raw path comes first: "/api" with HEAD reports the
    // path, not the method. INVALID_DESTINATION is for paths that look right as typed but lead
    // elsewhere once parsed, such as "/api/.\t./", where the parser drops the tab and leaves "..".
    // A header value that cannot be sent gives only the generic text.
    Refusal const cases[] = {
        { .name = "api without slash", .path = "/api", .text = INVALID_API_PATH },
        { .name = "upper case", .path = "/API/me", .text = INVALID_API_PATH },
        { .name = "outside api", .path = "/auth/desktop/refresh", .method = "POST", .text = INVALID_API_PATH },
        { .name = "auth mode slash", .path = "/auth/mode/", .text = INVALID_API_PATH },
        { .name = "auth mode query", .path = "/auth/mode?x=1", .text = INVALID_API_PATH },
        { .name = "line feed", .path = "/api/me\nX: y", .text = INVALID_API_PATH },
        { .name = "carriage return", .path = "/api/me\r", .text = INVALID_API_PATH },
        { .name = "fragment", .path = "/api/me#top", .text = INVALID_API_PATH },
        { .name = "backslash", .path = "/api/..\\x", .text = INVALID_API_PATH },
        { .name = "dot dot", .path = "/api/../__control/health", .text = INVALID_API_PATH },
        { .name = "dot dot in search", .path = "/api/people?q=a..b", .text = INVALID_API_PATH },
        { .name = "percent without search", .path = "/api/%2e%2e/x", .text = INVALID_API_PATH },
        { .name = "too long", .path = long_path, .text = INVALID_API_PATH },
        { .name = "path before method", .path = "/api", .method = "HEAD", .text = INVALID_API_PATH },
        { .name = "escaped dot segments", .path = "/api/%2e%2e/__control/health?q=1", .text = INVALID_DESTINATION },
        { .name = "mixed escaped dots", .path = "/api/.%2E/auth/desktop/refresh?q=", .text = INVALID_DESTINATION },
        { .name = "escaped dots to auth mode with a search", .path = "/api/%2e%2e/auth/mode?q=1", .text = INVALID_DESTINATION },
        { .name = "mixed escaped dots to auth mode, empty search", .path = "/api/.%2e/auth/mode?q=", .text = INVALID_DESTINATION },
        { .name = "dots split by a tab", .path = "/api/.\t./__control/health", .text = INVALID_DESTINATION },
        { .name = "lower case method", .path = "/api/me", .method = "get", .text = INVALID_REQUEST },
        { .name = "head", .path = "/api/me", .method = "HEAD", .text = INVALID_REQUEST },
        { .name = "options", .path = "/api/me", .method = "OPTIONS", .text = INVALID_REQUEST },
        { .name = "body too long", .path = "/api/dm", .method = "POST", .body_size = MAX_REQUEST_BODY_LENGTH + 1, .with_body = true, .text = INVALID_REQUEST },
        { .name = "body too long in bytes, not in letters", .path = "/api/dm", .method = "POST", .body_size = (MAX_REQUEST_BODY_LENGTH + 2) / 3, .with_body = true, .body_unit = "\xE2\x82\xAC", .text = INVALID_REQUEST },
        { .name = "logout body too long", .path = "/api/logout", .method = "POST", .body_size = MAX_REQUEST_BODY_LENGTH + 1, .with_body = true, .text = INVALID_REQUEST },
        { .name = "line feed in If-None-Match", .path = "/api/me", .headers = { { "If-None-Match", "\"a\"\r\nX-Injected: 1" } }, .text = GENERIC_FAILURE },
        { .name = "nul in If-None-Match", .path = "/api/me", .headers = { { "If-None-Match", std::string("a\0b", 3) } }, .text = GENERIC_FAILURE },
        { .name = "DEL in If-None-Match", .path = "/api/me", .headers = { { "If-None-Match", "a\x7F" } }, .text = GENERIC_FAILURE },
    };
    for (auto const& c : cases) {
        ApiRequest request { .path = c.path, .method = c.method, .headers = c.headers };
        if (c.with_body) {
            // emplace() turns "no body" into an empty one, which the loop then fills.
            request.body.emplace();
            // For the three-byte unit the table rounds the number of repeats up, so that the bytes
            // reach the limit while the letters stay near a third of it. With a limit of 10, (10 +
            // 2) / 3 = 4 letters would make 12 bytes.
            for (std::size_t i = 0; i < c.body_size; ++i)
                request.body->append(c.body_unit);
        }
        auto const outcome = call(request);
        // Asserted because the next line reads the error, which only a failed outcome has.
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error().message, c.text) << c.name;
    }
    // Checked once after all the cases: every refusal, those for header values included, comes
    // before anything goes out to the server.
    EXPECT_EQ(server().requests().size(), 0u);
}

TEST_F(RequestProxyTest, LimitsThatStillPass)
{
    // Exactly the longest path and body reach the server.
    std::string const long_path = "/api/" + std::string(MAX_API_PATH_LENGTH - 5, 'a');
    // Makes sure the path sits exactly on the limit; a shorter one would also pass and prove
    // nothing about the edge.
    ASSERT_EQ(long_path.size(), MAX_API_PATH_LENGTH);
    auto const a = get(long_path);
    // Any answer will do, whatever its status: the point is that the call was not refused and the
    // path arrived uncut.
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(last_request().at("target"), long_path);

    auto const b = call({ .path = "/api/dm", .method = "POST", .body = std::string(MAX_REQUEST_BODY_LENGTH, ' ') });
    ASSERT_TRUE(b) << b.error().message;
    auto const sent = last_request();
    EXPECT_EQ(sent.at("body_length"), MAX_REQUEST_BODY_LENGTH);
    // libcurl asks for "100 Continue" before larger bodies unless told not to.
    EXPECT_EQ(header_of(sent, "expect"), std::nullopt);

    // The sign-out's page body is measured too, though the stored token goes instead.
    server().add_rule({ { "path", "/api/logout" }, { "status", 204 } });
    // A body of exactly the longest allowed size passes the check and is then dropped. The server
    // gets "{}" because this test has stored no token.
    auto const logout = call({ .path = "/api/logout", .method = "POST", .body = std::string(MAX_REQUEST_BODY_LENGTH, ' ') });
    ASSERT_TRUE(logout) << logout.error().message;
    EXPECT_EQ(last_request().at("body"), "{}");

    // The parser drops a tab and escapes a space, as a browser does.
    ASSERT_TRUE(get("/api/m\te"));
    EXPECT_EQ(last_request().at("target"), "/api/me");
    ASSERT_TRUE(get("/api/people?q=a b"));
    EXPECT_EQ(last_request().at("target"), "/api/people?q=a%20b");
    ASSERT_TRUE(get("/auth/mode"));
    EXPECT_EQ(last_request().at("target"), "/auth/mode");
    // Escaped dot segments are judged where they lead, not by how they look.
    ASSERT_TRUE(get("/api/x/%2e%2E/me?q=1"));
    // The "?q=" lets the percent signs through the raw check. The parser then takes "%2e%2E" as
    // ".." and removes "x", which leaves /api/me, an allowed route. The same escapes one level
    // higher would lead out of /api/ and be refused.
    EXPECT_EQ(last_request().at("target"), "/api/me?q=1");
    // One request for each of the seven calls above: none was repeated or sent in advance.
    EXPECT_EQ(server().requests().size(), 7u);
}

TEST_F(RequestProxyTest, HeadersTheServerSees)
{
    // Mixes what must arrive with what must not. The exact If-None-Match goes through with its
    // bytes above 0x7F, though the tab at its end is not part of the value the server reads. The
    // lower-case twin, X-Page and the page's Content-Type are dropped.
    auto const outcome = call({
        .path = "/api/people",
        .method = "GET",
        .headers = { { "If-None-Match", "\"caf\xC3\xA9\"\t" }, { "if-none-match", "lower" }, { "X-Page", "1" }, { "Content-Type", "text/plain" } },
    });
    ASSERT_TRUE(outcome) << outcome.error().message;
    auto const sent = last_request();
    // The page sets no Origin; the program adds the server's own.
    EXPECT_EQ(header_of(sent, "origin"), server().origin());
    // The server reads header bytes as Latin-1: the two bytes of "é" arrive unchanged.
    EXPECT_EQ(header_of(sent, "if-none-match"), "\"caf\xC3\x83\xC2\xA9\"");
    EXPECT_EQ(header_of(sent, "x-page"), std::nullopt);
    EXPECT_EQ(header_of(sent, "content-type"), std::nullopt) << "no body, no Content-Type";
    EXPECT_EQ(header_of(sent, "accept"), "*/*");
    EXPECT_EQ(header_of(sent, "user-agent"), std::nullopt);

    // A POST without a body is the special case: libcurl on its own would add a form's
    // Content-Type to it.
    ASSERT_TRUE(call({ .path = "/api/dm", .method = "POST" }));
    auto const bare_post = last_request();
    EXPECT_EQ(header_of(bare_post, "content-type"), std::nullopt) << "libcurl would declare a form";
    EXPECT_EQ(bare_post.at("body_length"), 0);

    // A body goes with whatever method the page chose, GET included.
    ASSERT_TRUE(call({ .path = "/api/people", .method = "GET", .body = "[1]" }));
    auto const with_body = last_request();
    EXPECT_EQ(with_body.at("method"), "GET");
    EXPECT_EQ(with_body.at("body"), "[1]");
    EXPECT_EQ(header_of(with_body, "content-type"), "application/json");

    // An empty body is still a body: it gets the Content-Type that the POST without one above must
    // not have.
    ASSERT_TRUE(call({ .path = "/api/dm", .method = "PUT", .body = "" }));
    auto const empty = last_request();
    EXPECT_EQ(empty.at("method"), "PUT");
    EXPECT_EQ(header_of(empty, "content-type"), "application/json");
    EXPECT_EQ(empty.at("body_length"), 0);

    // The page cannot choose the type: its text/plain gives way to application/json.
    ASSERT_TRUE(call({ .path = "/api/dm", .method = "PATCH", .body = "{\"a\":1}", .headers = { { "Content-Type", "text/plain" } } }));
    auto const json = last_request();
    EXPECT_EQ(header_of(json, "content-type"), "application/json");
    EXPECT_EQ(json.at("body"), "{\"a\":1}");
}

TEST_F(RequestProxyTest, NotModifiedAndSignedOutAreResults)
{
    sign_in();
    auto const conversations = get("/api/conversations");
    ASSERT_TRUE(conversations) << conversations.error().message;
    auto const list = nlohmann::json::parse(conversations->at("body").get<std::string>());
    ASSERT_FALSE(list.empty());
    // The id comes from the server's own list, so the test does not depend on a fixed
    // conversation.
    std::string const path = "/api/conversations/" + list.at(0).at("id").get<std::string>() + "/messages";

    auto const first = get(path);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->at("status"), 200);
    auto const etag = first->at("headers").at("etag").get<std::string>();
    // The tag is the only header of the answer that is passed on.
    EXPECT_EQ(first->at("headers").size(), 1u);

    auto const again = get(path, { { "If-None-Match", etag } });
    ASSERT_TRUE(again) << again.error().message;
    // A 304 reaches the page as a result with an empty body and the tag, not as an error. The
    // dumped text fixes the order of the members too.
    EXPECT_EQ(again->dump(), (nlohmann::ordered_json { { "status", 304 }, { "body", "" }, { "headers", { { "etag", etag } } } }).dump());

    auto const generation = m_client.stream_generation.load();
    // Ends the session on the server while the client still holds its cookie, so the next call
    // goes out as usual and comes back with 401.
    server().control("POST", "/sessions/expire", nlohmann::json::object());
    auto const expired = get("/api/me");
    ASSERT_TRUE(expired) << expired.error().message;
    EXPECT_EQ(expired->at("status"), 401);
    // The 401 is a normal result for the page, but it also moves the client's stream generation on
    // by exactly one.
    EXPECT_EQ(m_client.stream_generation.load(), generation + 1);
}

TEST_F(RequestProxyTest, EveryFourOhOneAdvancesTheGeneration)
{
    // The path makes no difference: /auth/mode, which lies outside /api/, counts like the others.
    // The generation is read anew in each round, so every 401 must add its own step.
    for (std::string const path : { "/api/me", "/api/conversations", "/auth/mode" }) {
        server().add_rule({ { "path", path }, { "status", 401 } });
        auto const before = m_client.stream_generation.load();
        auto const outcome = get(path);
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(outcome->at("status"), 401);
        EXPECT_EQ(m_client.stream_generation.load(), before + 1) << path;
    }
    // The counterpart: a 403 is also a refusal by the server, but it leaves the generation alone.
    auto const before = m_client.stream_generation.load();
    server().add_rule({ { "path", "/api/me" }, { "status", 403 } });
    ASSERT_TRUE(get("/api/me"));
    EXPECT_EQ(m_client.stream_generation.load(), before);
}

TEST_F(RequestProxyTest, LogoutSendsTheStoredTokenAndDeletesIt)
{
    sign_in();
    // Read before the call, because the sign-out deletes the token and it is needed below to check
    // what was sent.
    auto const token = stored_token();
    ASSERT_TRUE(token);
    auto const before = m_client.stream_generation.load();
    auto const outcome = call({ .path = "/api/logout", .method = "POST", .body = "{\"page\":true}" });
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->at("status"), 200);
    EXPECT_EQ(nlohmann::json::parse(outcome->at("body").get<std::string>()).at("revoked"), true);

    auto const sent = last_request();
    // The page's own body is replaced by the stored token, so the page needs no knowledge of the
    // token to sign the device out.
    EXPECT_EQ(sent.at("body"), "{\"device\":\"" + *token + "\"}");
    EXPECT_EQ(header_of(sent, "content-type"), "application/json");
    EXPECT_EQ(m_client.stream_generation.load(), before + 1);
    // Checks the stored text rather than a valid token, so that leftover text of another kind
    // would fail the test too.
    EXPECT_EQ(stored_text(), std::nullopt);

    // The server cleared the session cookie on its answer.
    auto const me = get("/api/me");
    // Shows that the client took over the cleared cookie: the same jar that was signed in before
    // now gets a 401.
    ASSERT_TRUE(me);
    EXPECT_EQ(me->at("status"), 401);
}

TEST_F(RequestProxyTest, LogoutWithoutAValidTokenSendsAnEmptyObject)
{
    // Two ways to have no usable token: the first round removes the entry, the second leaves text
    // in it that is not a token. Both must send "{}" and leave nothing stored.
    for (bool const something_stored : { false, true }) {
        // Needed in each round, since the sign-out of the round before ended the session.
        sign_in();
        if (something_stored)
            store_token("not a token");
        else
            m_tokens.remove();
        // Read after the sign-in, so that only the step made by the sign-out is measured.
        auto const before = m_client.stream_generation.load();
        auto const outcome = call({ .path = "/api/logout", .method = "POST", .body = "{\"device\":\"page\"}" });
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(outcome->at("status"), 200);
        auto const sent = last_request();
        // The page's "device" member must not be passed on in place of the missing token.
        EXPECT_EQ(sent.at("body"), "{}");
        EXPECT_EQ(header_of(sent, "content-type"), "application/json");
        EXPECT_EQ(m_client.stream_generation.load(), before + 1);
        EXPECT_EQ(stored_text(), std::nullopt);
    }
}

TEST_F(RequestProxyTest, OnlyASuccessfulLogoutEndsTheDevice)
{
    std::string const token(64, 'b');
    // One answer to a sign-out and its effects: how far the stream generation moves and whether
    // the stored token is still there afterwards.
    struct Case {
        char const* name;
        std::string path;
        std::string method { "POST" };
        int status;
        int generation_step;
        bool token_kept;
    };
    // Both effects of a sign-out need status 200 on exactly /api/logout, with any method. The 401
    // row also moves the generation by one, but for the reason that holds on every path: the
    // session is gone, while the device token stays for a later resume.
    Case const cases[] = {
        { .name = "204 is not a sign-out", .path = "/api/logout", .status = 204, .generation_step = 0, .token_kept = true },
        { .name = "401 keeps the token", .path = "/api/logout", .status = 401, .generation_step = 1, .token_kept = true },
        { .name = "a trailing slash is another path", .path = "/api/logout/", .status = 200, .generation_step = 0, .token_kept = true },
        { .name = "a query is another path", .path = "/api/logout?all=1", .status = 200, .generation_step = 0, .token_kept = true },
        { .name = "200 ends it", .path = "/api/logout", .status = 200, .generation_step = 1, .token_kept = false },
        { .name = "whatever the method", .path = "/api/logout", .method = "DELETE", .status = 200, .generation_step = 1, .token_kept = false },
    };
    for (auto const& c : cases) {
        // Stored again for every case, because the rows that end the device delete it.
        store_token(token);
        // Matches by prefix so that the paths with a trailing slash or a query get the prepared
        // status as well.
        server().add_rule({ { "prefix", "/api/logout" }, { "status", c.status } });
        auto const before = m_client.stream_generation.load();
        auto const outcome = call({ .path = c.path, .method = c.method });
        ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().message;
        // Confirms that the request went out with the row's method, so the DELETE row really tests
        // a DELETE.
        EXPECT_EQ(last_request().at("method"), c.method) << c.name;
        EXPECT_EQ(outcome->at("status"), c.status) << c.name;
        EXPECT_EQ(m_client.stream_generation.load(), before + c.generation_step) << c.name;
        EXPECT_EQ(stored_token().has_value(), c.token_kept) << c.name;
    }
}

TEST_F(RequestProxyTest, LogoutBodyFailureKeepsItsEffects)
{
    store_token(std::string(64, 'c'));
    // The head with its 200 arrives, but the answer breaks off within the body.
    server().add_rule({ { "path", "/api/logout" }, { "status", 200 }, { "action", "cut" }, { "body", std::string(200, 'x') } });
    auto const before = m_client.stream_generation.load();
    auto const outcome = call({ .path = "/api/logout", .method = "POST" });
    // The page is told of a failure, yet the sign-out counts as done: the server has already
    // answered 200, so the token is deleted and the generation moves on. Waiting for the whole
    // body first would keep a token that the server has ended.
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, GENERIC_FAILURE);
    EXPECT_EQ(m_client.stream_generation.load(), before + 1);
    EXPECT_EQ(stored_text(), std::nullopt);
}

TEST_F(RequestProxyTest, OnlyACleanEtagReachesThePage)
{
    // An unclean tag is left out as a whole, not repaired, and the call still succeeds. An empty
    // tag is clean and is passed on as an empty text. The control-byte literal is split in two
    // because "\x01b" would be read as one longer hex escape.
    EtagCase const cases[] = {
        { .name = "plain", .head_lines = "ETag: W/\"v1\"\r\n", .etag = "W/\"v1\"" },
        { .name = "lower-case name", .head_lines = "etag: \"v2\"\r\n", .etag = "\"v2\"" },
        { .name = "empty", .head_lines = "ETag:\r\n", .etag = "" },
        { .name = "control byte", .head_lines = "ETag: \"a\x01" "b\"\r\n", .etag = std::nullopt },
        { .name = "byte above 0x7F", .head_lines = "ETag: \"caf\xE9\"\r\n", .etag = std::nullopt },
        { .name = "none", .head_lines = "", .etag = std::nullopt },
    };
    // The extra lines are headers of a kind the page must never see, so each case also proves that
    // nothing but the tag gets through.
    for (auto const& c : cases)
        expect_etag(c, "Location: /elsewhere\r\nSet-Cookie: probe=1; Path=/; Secure\r\n");
}

// Raw heads over HTTP/1.1, where libcurl hands each line over as it came: a
// CR is never trimmed into a clean tag, and a line of blanks does not end
// the head before the ETag that follows it.
TEST_F(RequestProxyTest, AnEtagIsReadFromTheHeadAsLibcurlReadsIt)
{
    // Spaces and tabs around a value are trimmed, so \t "s" \t comes out as "s". A carriage return
    // or a vertical tab is not: it stays in the value and, being a control byte, makes the tag
    // unclean. In the two blank-line cases the head goes on, and the tag after it must still be
    // found.
    EtagCase const cases[] = {
        { .name = "a CR before the line break", .head_lines = "ETag: \"c\"\r\r\n", .etag = std::nullopt },
        { .name = "a CR in front of the value", .head_lines = "ETag:\r\"l\"\r\n", .etag = std::nullopt },
        { .name = "a vertical tab after the value", .head_lines = "ETag: \"v\"\x0b\r\n", .etag = std::nullopt },
        { .name = "spaces and tabs around the value", .head_lines = "ETag: \t \"s\" \t\r\n", .etag = "\"s\"" },
        { .name = "a line of blanks before the ETag", .head_lines = "X-A: 1\r\n \t\r\nETag: \"after\"\r\n", .etag = "\"after\"" },
        { .name = "a line of one space before the ETag", .head_lines = "X-A: 1\r\n \r\nETag: \"after\"\r\n", .etag = "\"after\"" },
        { .name = "a folded line carrying a CR", .head_lines = "ETag: \"f\r\n \r\"\r\n", .etag = std::nullopt },
    };
    for (auto const& c : cases)
        expect_etag(c, "");
}

TEST_F(RequestProxyTest, RedirectIsAnAnswerNotFollowed)
{
    server().add_rule({ { "path", "/api/me" }, { "status", 302 }, { "headers", { { "Location", "/api/people" } } }, { "body", "moved" } });
    auto const outcome = get("/api/me");
    ASSERT_TRUE(outcome) << outcome.error().message;
    // The page sees the 302 and its body but not the Location header, so it cannot follow the
    // redirect either.
    EXPECT_EQ(outcome->dump(), R"({"status":302,"body":"moved","headers":{}})");
    // A followed redirect would show up as a second request, to /api/people.
    EXPECT_EQ(server().requests().size(), 1u);
}

TEST_F(RequestProxyTest, InvalidUtf8BodyIsReplacedWhateverTheCharset)
{
    // "a", a lone continuation byte, "é" in Latin-1, a cut-off euro sign, "z".
    server().add_rule({ { "path", "/api/people" }, { "status", 200 }, { "body_base64", "YYDp4oJ6" },
        { "headers", { { "Content-Type", "text/plain; charset=iso-8859-1" } } } });
    auto const outcome = get("/api/people");
    ASSERT_TRUE(outcome) << outcome.error().message;
    // One mark for each broken sequence, not for each byte. The lone continuation byte gives one,
    // the Latin-1 "é" another, since no continuation byte follows it, and the two bytes of the
    // cut-off euro sign share the third. The declared charset is not used; otherwise the "é" would
    // have survived.
    EXPECT_EQ(outcome->at("body"), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
}

TEST_F(RequestProxyTest, CookiesOfOneAnswerGoWithTheNextCall)
{
    server().add_rule({ { "path", "/api/people" }, { "status", 200 }, { "headers", { { "Set-Cookie", "probe=42; Path=/; Secure; HttpOnly" } } } });
    auto const first = get("/api/people");
    ASSERT_TRUE(first) << first.error().message;
    // The cookie goes into the client's jar and is not shown to the page.
    EXPECT_TRUE(first->at("headers").empty());
    // Another path on purpose: the cookie was set with Path=/, so it belongs to every call on this
    // server.
    ASSERT_TRUE(get("/api/conversations"));
    EXPECT_EQ(header_of(last_request(), "cookie"), "probe=42");

    // A session that resume sets up signs in the next request.
    store_token(server().issue_device());
    // The resume and the page's calls use the same client, so the session cookie it brings is sent
    // with the next request without further steps.
    ASSERT_TRUE(resume_session());
    auto const me = get("/api/me");
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->at("status"), 200);
    EXPECT_EQ(nlohmann::json::parse(me->at("body").get<std::string>()).at("email"), "alex@quorvale.example");
}

TEST_F(RequestProxyTest, ConcurrentCallsShareTheClientAndItsCookies)
{
    sign_in();
    constexpr int calls = 8;
    // Sized in advance so that each thread writes only its own element. The vector never grows
    // while they run, and no lock is needed.
    std::vector<CommandOutcome> outcomes(calls);
    {
        // The inner block matters: the destructors of the jthreads join them at its end, so all
        // outcomes are written before the loop below reads them.
        std::vector<std::jthread> threads;
        // The index is captured by value, because the loop changes i while the threads are already
        // running.
        for (int i = 0; i < calls; ++i)
            threads.emplace_back([&, i] { outcomes[i] = get("/api/me"); });
    }
    for (auto const& outcome : outcomes) {
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(outcome->at("status"), 200);
    }
    // Eight calls give eight requests: none was merged with another or sent twice.
    EXPECT_EQ(server().requests("path=/api/me").size(), static_cast<std::size_t>(calls));
}

TEST_F(RequestProxyTest, ConnectionFailureIsTheGenericText)
{
    // The server breaks the connection off instead of answering. The page gets the fixed generic
    // text, with no detail of the network error.
    server().add_rule({ { "path", "/api/me" }, { "action", "reset" } });
    auto const outcome = get("/api/me");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, GENERIC_FAILURE);
}

TEST_F(RequestProxyTest, SlowServerFailsAtTheCallsTimeLimit)
{
    // The program's calls give up after twenty seconds; the test hands in a
    // shorter limit instead of waiting for that one.
    static_assert(SERVER_CALL_TIMEOUT == std::chrono::seconds(20));
    auto const limit = std::chrono::milliseconds(600);
    server().add_rule({ { "path", "/api/me" }, { "action", "stall" }, { "status", 200 }, { "body", "{\"email\":\"x\"}" } });
    // A steady clock does not jump when the system time is set, so the measured span can be
    // trusted on both sides.
    auto const start = std::chrono::steady_clock::now();
    auto const outcome = send_request({ .path = "/api/me", .method = "GET" }, limit);
    auto const elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, GENERIC_FAILURE);
    // The lower bound shows that the call ended because of the limit and not through an earlier
    // error. The upper one leaves five seconds for a slow machine, yet stays well below the twenty
    // of the default, so a limit that was ignored would be noticed.
    EXPECT_GE(elapsed, limit);
    EXPECT_LT(elapsed, limit + std::chrono::seconds(5));
}

}
}
