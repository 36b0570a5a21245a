// SPDX-License-Identifier: MIT
#include "net/http_client.hpp"

#include "eventually.hpp"
#include "net/runtime.hpp"
#include "run_coroutine.hpp"
#include "test_client.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quorvale::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Runs the HTTP client against local HTTPS test servers and compares what the caller gets with
// what the server says it saw. Small helpers run a client coroutine on the shared runtime and wait
// for its result. Answers from /echo are turned back into a record of the request, while /hits and
// /connections give counts to compare before and after. One server object serves the fixture's
// whole suite and each test has its own client, so cookies start fresh but the server's counters
// carry over. The tests of stalled connections use a listener that never answers the handshake.
std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        // The high four bits come first: 'a' is 0x61 and gives "61". The loop variable is unsigned
        // so that a byte above 0x7F cannot shift to a negative index.
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using test::eventually;

net::Runtime& test_runtime()
{
    return test::process_runtime();
}

// Runs fetch to its end and blocks the calling thread until then. Tests that need several calls in
// flight at once use asio::co_spawn with futures, or threads of their own.
Result<HttpResponse> send(HttpClient const& client, HttpRequest const& request)
{
    return test::run_coroutine(test_runtime().executor(), client.fetch(request));
}

// As send, but wants_body sees the head first and decides whether the body is read. The result
// holds the head and, apart from it in body_read, how the body fared.
Result<JudgedResponse> send_judged(HttpClient const& client, HttpRequest const& request, HeadCheck const& wants_body)
{
    return test::run_coroutine(test_runtime().executor(), client.fetch_judged(request, wants_body));
}

// Returns the status alone; head and chunks reach the test through the handler. Its functions may
// run on another thread than the test's, so what they share with it needs a lock or an atomic.
Result<std::uint16_t> stream(HttpClient const& client, HttpRequest const& request, StreamHandler const& handler)
{
    return test::run_coroutine(test_runtime().executor(), client.stream(request, handler));
}

// What the server saw of one request, from its /echo answer.
struct Seen {
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;  // value as hex
    std::size_t body_length;
    // The client's end of the connection: requests with the same port came over the same
    // connection.
    int remote_port;

    // Header values stay in hex, as the server sends them, so that bytes which are no valid UTF-8
    // can travel in a JSON answer; tests compare them with hex() of the expected text. A body that
    // is no JSON makes the parser throw.
    static Seen from(HttpResponse const& response)
    {
        auto const echo = json::parse(response.body);
        Seen seen { echo["method"], {}, echo["bodyLength"], echo["remotePort"] };
        for (auto const& header : echo["headers"])
            seen.headers.emplace_back(header[0], header[1]);
        return seen;
    }

    // Names match without regard to case, because HTTP/2 writes them in lower case. All matches
    // are returned in order, so comparing with a one-element vector also proves that the header
    // was sent just once.
    std::vector<std::string> values(std::string_view name) const
    {
        std::vector<std::string> found;
        for (auto const& [key, value] : headers) {
            if (std::ranges::equal(key, name, [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                found.push_back(value);
        }
        return found;
    }
};

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Test traffic stays on loopback even where a proxy is configured.
        setenv("no_proxy", "127.0.0.1", 1);
        s_server = std::make_unique<test::TestHttpsServer>();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    static test::TestHttpsServer& server() { return *s_server; }
    static std::string url(std::string_view path) { return "https://127.0.0.1:" + std::to_string(s_server->port()) + std::string(path); }
    // The server object listens on a second port with a certificate from another authority, the
    // one in rogue-ca.pem.
    static std::string rogue_url(std::string_view path) { return "https://127.0.0.1:" + std::to_string(s_server->rogue_port()) + std::string(path); }

    // Makes a client that trusts the roots in the named file of the test server and starts with a
    // cookie jar of its own.
    static HttpClient client_trusting(std::string const& roots_file)
    {
        auto client = HttpClient::create({ .root_certificates = s_server->pem(roots_file) }, test_runtime().executor());
        EXPECT_TRUE(client.has_value()) << client.error().message;
        return std::move(*client);
    }

    // A failed call is recorded and gives an empty response. The check is EXPECT and not ASSERT,
    // since a fatal assertion cannot be used in a function that returns a value.
    HttpResponse get(std::string_view path)
    {
        auto response = send(m_client, { .url = url(path), .timeout = 10s });
        EXPECT_TRUE(response.has_value()) << response.error().message;
        return response.value_or(HttpResponse {});
    }

    // Asks the server how often the path was requested. The count runs over the whole suite, so a
    // test compares two readings unless no other test uses the path.
    int hits(std::string_view path)
    {
        return json::parse(get("/hits?path=" + std::string(path)).body)["count"];
    }

    HttpClient m_client { client_trusting("ca.pem") };

private:
    static inline std::unique_ptr<test::TestHttpsServer> s_server;
};

TEST_F(HttpClientTest, CookieSetByOneCallIsSentByTheNextFromAnotherThread)
{
    // The join comes before the next thread starts, so the cookie is in the jar by the time /echo
    // is asked.
    std::thread([&] { EXPECT_EQ(get("/set-cookie?name=session&value=abc123").status, 200); }).join();
    std::optional<Seen> seen;
    std::thread([&] { seen = Seen::from(get("/echo")); }).join();

    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->values("Cookie"), std::vector<std::string> { hex("session=abc123") });
}

TEST_F(HttpClientTest, ManyThreadsShareOneClientAndItsCookies)
{
    ASSERT_EQ(get("/set-cookie?name=shared&value=1").status, 200);
    std::atomic<int> with_cookie { 0 };
    std::vector<std::jthread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&] {
            for (int call = 0; call < 6; ++call) {
                auto response = send(m_client, { .url = url("/echo"), .timeout = 10s });
                if (response && response->status == 200 && Seen::from(*response).values("Cookie") == std::vector { hex("shared=1") })
                    ++with_cookie;
            }
        });
    }
    // Destroying the jthreads joins them, so the count is final when it is read.
    threads.clear();
    // 12 threads with 6 calls each make 72; one call that fails or goes out without the cookie
    // leaves the count below that.
    EXPECT_EQ(with_cookie, 72);
}

TEST_F(HttpClientTest, EveryClientStartsWithAnEmptyCookieJar)
{
    ASSERT_EQ(get("/set-cookie?name=session&value=old").status, 200);
    HttpClient fresh = client_trusting("ca.pem");
    auto response = send(fresh, { .url = url("/echo"), .timeout = 10s });

    ASSERT_TRUE(response) << response.error().message;
    EXPECT_TRUE(Seen::from(*response).values("Cookie").empty());
}

TEST_F(HttpClientTest, RedirectReachesTheCallerUnfollowed)
{
    // Other tests ask for /target too, so only the difference between two readings shows that the
    // redirect was not followed.
    int const fetched_before = hits("/target");
    auto const redirect = get("/redirect");

    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.header("location"), "/target");
    EXPECT_EQ(hits("/redirect"), 1);
    EXPECT_EQ(hits("/target"), fetched_before);
}

TEST_F(HttpClientTest, SequentialCallsReuseTheConnection)
{
    auto const first = Seen::from(get("/echo"));
    auto const second = Seen::from(get("/echo"));

    EXPECT_EQ(first.remote_port, second.remote_port);
}

// The client against a server that offers HTTP/2 and against one that
// speaks HTTP/1.1 alone.
struct Protocol {
    char const* name;
    // A pointer to the member function that gives the port, called as (server().*protocol.port)():
    // the table is constexpr, while the port is known only once the server runs.
    std::uint16_t (test::TestHttpsServer::*port)() const;
    char const* http;   // the version the server saw
    // Calls at once in the burst test: on HTTP/2 more than libcurl's own
    // default of 100 on one connection.
    int burst;
};
constexpr Protocol PROTOCOLS[] = {
    { .name = "HTTP/2", .port = &test::TestHttpsServer::http2_port, .http = "2.0", .burst = 150 },
    { .name = "HTTP/1.1 alone", .port = &test::TestHttpsServer::port, .http = "1.1", .burst = 50 },
};

TEST_F(HttpClientTest, ManyCallsInFlightEachGetTheirOwnAnswer)
{
    // Handed out by n % 5, so the calls 2, 7, 12 and so on get 204 and have no body.
    constexpr int STATUSES[] = { 200, 201, 204, 404, 500 };
    for (auto const& protocol : PROTOCOLS) {
        SCOPED_TRACE(protocol.name);
        int const CALLS = protocol.burst;
        std::string const origin = "https://127.0.0.1:" + std::to_string((server().*protocol.port)());
        // Asked through m_client, so that counting opens no connection for the client under test.
        // The connection m_client itself needs is opened by the first reading and so drops out of
        // the difference.
        auto const connections = [&] {
            auto const answer = send(m_client, { .url = origin + "/connections", .timeout = 10s });
            return answer ? json::parse(answer->body).at("count").get<int>() : -1;
        };
        HttpClient const client = client_trusting("ca.pem");
        // Made before the first reading, so this call's connection is not counted as newly opened.
        // It also puts the cookie into the jar.
        ASSERT_EQ(send(client, { .url = origin + "/set-cookie?name=burst&value=1", .timeout = 10s })->status, 200);
        int const before = connections();

        // All started at once; the server answers none until all are there.
        std::vector<std::future<Result<HttpResponse>>> calls;
        for (int n = 0; n < CALLS; ++n) {
            std::string const target = origin + "/numbered?n=" + std::to_string(n) + "&status=" + std::to_string(STATUSES[n % 5]) + "&together=" + std::to_string(CALLS);
            // co_spawn returns without waiting. Using send here would block on the first call,
            // whose answer is held back until the others have arrived.
            calls.push_back(asio::co_spawn(test_runtime().executor(), client.fetch({ .url = target, .timeout = 10s }), asio::use_future));
        }
        std::set<int> ports;
        for (int n = 0; n < CALLS; ++n) {
            auto const answer = calls[n].get();
            ASSERT_TRUE(answer) << n << ": " << answer.error().message;
            EXPECT_EQ(answer->status, STATUSES[n % 5]) << n;
            EXPECT_EQ(answer->header("X-Number"), std::to_string(n));
            EXPECT_EQ(answer->header("etag"), "\"n" + std::to_string(n) + "\"");
            // Without a body there is no port to collect, which is why the port count for HTTP/1.1
            // leaves out a fifth of the calls.
            if (answer->status == 204) {
                EXPECT_EQ(answer->body, "");
                continue;
            }
            auto const body = json::parse(answer->body);
            EXPECT_EQ(body.at("n"), n);
            EXPECT_EQ(body.at("http"), std::string(protocol.http));
            ports.insert(body.at("port").get<int>());
        }
        int const opened = connections() - before;
        if (std::string_view(protocol.http) == "2.0") {
            // Streams of one connection: the cookie's, or one that the
            // first of them opened.
            EXPECT_EQ(ports.size(), 1u);
            EXPECT_LE(opened, 1);
        } else {
            // One connection carries one call at a time; the cookie's
            // connection carries one of them.
            EXPECT_EQ(ports.size(), static_cast<std::size_t>(CALLS - CALLS / 5));
            EXPECT_EQ(opened, CALLS - 1);
        }

        // They all carried the cookie that the first call brought.
        auto const echo = send(client, { .url = origin + "/echo", .timeout = 10s });
        ASSERT_TRUE(echo) << echo.error().message;
        EXPECT_EQ(Seen::from(*echo).values("Cookie"), std::vector { hex("burst=1") });
    }
}

TEST_F(HttpClientTest, RequestCarriesOnlyAcceptOfItsOwn)
{
    struct Case {
        std::string method;
        std::optional<std::string> body;
    };
    // The large body is past the size at which libcurl would ask for
    // 100-continue on its own. HTTP/2 names the target in pseudo-headers
    // and writes every name in lower case.
    for (auto const& protocol : PROTOCOLS) {
        std::string const origin = "https://127.0.0.1:" + std::to_string((server().*protocol.port)());
        bool const http2 = std::string_view(protocol.http) == "2.0";
        // Names are looked up exactly, so the set also fixes their case. A name outside it fails
        // the test, while a listed one such as Cookie may be absent.
        std::set<std::string> const allowed = http2 ? std::set<std::string> { ":method", ":path", ":scheme", ":authority", "accept", "content-length", "cookie" }
                                                    : std::set<std::string> { "Host", "Accept", "Content-Length", "Cookie" };
        for (auto const& [method, body] : { Case { .method = "GET" }, Case { .method = "POST", .body = "{\"a\":1}" },
                 Case { .method = "PUT", .body = std::string(1536 * 1024, 'x') }, Case { .method = "DELETE" } }) {
            SCOPED_TRACE(std::string(protocol.name) + " " + method);
            auto response = send(m_client, { .method = method, .url = origin + "/echo", .body = body, .timeout = 10s });
            ASSERT_TRUE(response) << response.error().message;
            Seen const seen = Seen::from(*response);

            EXPECT_EQ(seen.method, method);
            EXPECT_EQ(seen.values("Accept"), std::vector { hex("*/*") });
            // Left to itself libcurl gives a POST a form Content-Type and a large body an Expect
            // header, so their absence shows that the client turns them off.
            for (auto const& absent : { "User-Agent", "Accept-Encoding", "Expect", "Content-Type", "Transfer-Encoding" })
                EXPECT_TRUE(seen.values(absent).empty()) << absent;
            for (auto const& [name, value] : seen.headers)
                EXPECT_TRUE(allowed.contains(name)) << name;
            EXPECT_EQ(seen.body_length, body ? body->size() : 0);
            if (body) {
                EXPECT_EQ(seen.values("Content-Length"), std::vector { hex(std::to_string(body->size())) });
            }
        }
    }
}

TEST_F(HttpClientTest, CallerHeadersAreSentByteForByte)
{
    // Blanks around a value are no part of it; HTTP/2 forbids them.
    std::string const tag = "W/\"caf\xc3\xa9\tx\"";
    for (auto const& protocol : PROTOCOLS) {
        SCOPED_TRACE(protocol.name);
        auto response = send(m_client, {
            .method = "POST",
            .url = "https://127.0.0.1:" + std::to_string((server().*protocol.port)()) + "/echo",
            .headers = { { "If-None-Match", tag }, { "X-Empty", "" }, { "X-Padded", " \t\"v\" \t" }, { "X-Blank", " \t " },
                { "Content-Type", "application/json" }, { "Accept", "application/json" } },
            .body = "{}",
            .timeout = 10s,
        });
        ASSERT_TRUE(response) << response.error().message;
        Seen const seen = Seen::from(*response);

        // The tag holds quotes, a tab and a two-byte UTF-8 character; the comparison in hex shows
        // that none of them was changed on the way.
        EXPECT_EQ(seen.values("If-None-Match"), std::vector { hex(tag) });
        // One empty entry means that the header was sent with an empty value; a header left out
        // would give an empty list. libcurl takes a name with a bare colon as a wish to remove the
        // header, so an empty value needs a form of its own.
        EXPECT_EQ(seen.values("X-Empty"), std::vector { std::string() });
        EXPECT_EQ(seen.values("X-Padded"), std::vector { hex("\"v\"") });
        EXPECT_EQ(seen.values("X-Blank"), std::vector { std::string() });
        EXPECT_EQ(seen.values("Content-Type"), std::vector { hex("application/json") });
        EXPECT_EQ(seen.values("Accept"), std::vector { hex("application/json") });
    }
}

TEST_F(HttpClientTest, InvalidRequestFailsBeforeAnythingIsSent)
{
    struct Case {
        std::string name;
        HttpRequest request;
    };
    std::string const echo = url("/echo");
    std::vector<Case> const cases {
        { .name = "line break in value", .request = { .url = echo, .headers = { { "If-None-Match", "a\r\nX-Injected: 1" } } } },
        { .name = "control byte", .request = { .url = echo, .headers = { { "If-None-Match", std::string("a\x01") } } } },
        { .name = "NUL byte", .request = { .url = echo, .headers = { { "If-None-Match", std::string("a\0b", 3) } } } },
        { .name = "DEL", .request = { .url = echo, .headers = { { "If-None-Match", "a\x7f" } } } },
        { .name = "blank in name", .request = { .url = echo, .headers = { { "Bad Name", "x" } } } },
        { .name = "colon in name", .request = { .url = echo, .headers = { { "X:Y", "x" } } } },
        { .name = "method", .request = { .method = "GE T", .url = echo } },
        { .name = "not a URL", .request = { .url = "not a url" } },
        { .name = "empty URL", .request = { .url = "" } },
        { .name = "other scheme", .request = { .url = "file:///etc/hostname" } },
    };
    // The rows with a usable URL name /echo, so a request that went out in spite of its fault
    // would raise this count.
    int const echoes_before = hits("/echo");
    for (auto const& [name, request] : cases) {
        SCOPED_TRACE(name);
        auto const response = send(m_client, request);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, ErrorKind::Invalid) << response.error().message;
    }
    EXPECT_EQ(hits("/echo"), echoes_before);
}

TEST_F(HttpClientTest, AnswerHeadersAndStatusesReachTheCaller)
{
    for (int const status : { 200, 204, 304, 401, 500 }) {
        SCOPED_TRACE(status);
        auto const response = get("/headers?status=" + std::to_string(status));

        EXPECT_EQ(response.status, status);
        // The lookup ignores the case of the name, and of several fields with one name it gives
        // the first.
        EXPECT_EQ(response.header("x-twice"), "first");
        EXPECT_EQ(response.header("ETAG"), "\"v1\"");
        EXPECT_FALSE(response.header("X-Missing"));
        EXPECT_TRUE(std::ranges::any_of(response.headers, [](HttpHeader const& header) { return header.name == "X-Twice"; }));
        // 204 and 304 have no body by definition, so these calls must end without waiting for one.
        EXPECT_EQ(response.body, status == 204 || status == 304 ? "" : "headers");
    }
}

TEST_F(HttpClientTest, OnlyCertificatesUnderTheCarriedRootsAreAccepted)
{
    struct Case {
        char const* roots;
        bool rogue_server;
        bool accepted;
    };
    // The four pairs of root file and server: a certificate is accepted just where both belong to
    // the same authority. The last row shows that the rogue server can be reached and used, so the
    // second row fails because of its authority alone.
    for (auto const& [roots, rogue_server, accepted] : {
             Case { .roots = "ca.pem", .rogue_server = false, .accepted = true },
             Case { .roots = "ca.pem", .rogue_server = true, .accepted = false },
             Case { .roots = "rogue-ca.pem", .rogue_server = false, .accepted = false },
             Case { .roots = "rogue-ca.pem", .rogue_server = true, .accepted = true },
         }) {
        SCOPED_TRACE(std::string(roots) + (rogue_server ? " against the rogue server" : " against the test server"));
        HttpClient const client = client_trusting(roots);
        auto const response = send(client, { .url = rogue_server ? rogue_url("/target") : url("/target"), .timeout = 10s });

        ASSERT_EQ(response.has_value(), accepted) << (response ? "" : response.error().message);
        if (!accepted) {
            EXPECT_EQ(response.error().kind, ErrorKind::Insecure) << response.error().message;
        }
    }
}

TEST_F(HttpClientTest, BundlesWithSeveralRootsTrustEachOfThem)
{
    // The roots go into one store once; a root listed twice is no error, and
    // the one further down the bundle counts as much as the first.
    std::string const both = server().pem("rogue-ca.pem") + server().pem("ca.pem") + server().pem("ca.pem");
    auto const client = HttpClient::create({ .root_certificates = both }, test_runtime().executor());
    ASSERT_TRUE(client) << client.error().message;
    for (auto const& target : { url("/target"), rogue_url("/target") }) {
        auto const response = send(*client, { .url = target, .timeout = 10s });
        EXPECT_TRUE(response) << target << ": " << (response ? "" : response.error().message);
    }
}

TEST_F(HttpClientTest, SystemCertificateStoreIsNotConsulted)
{
    // OpenSSL's default store follows these variables; pointing them at the
    // rogue authority shows whether the client falls back to it.
    setenv("SSL_CERT_FILE", (server().tls_dir() / "rogue-ca.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", server().tls_dir().c_str(), 1);
    // The client is created and used while the variables are set, so a default store loaded at
    // either moment would hold the rogue root.
    HttpClient const client = client_trusting("ca.pem");
    auto const response = send(client, { .url = rogue_url("/target"), .timeout = 10s });
    // Cleared before the assertions, since a failing ASSERT leaves the function and would let the
    // variables reach later tests.
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");

    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, ErrorKind::Insecure);
}

// A text that holds no certificate and a PEM frame whose content is none both fail when the client
// is created, before any call is made. No test server is needed for that, so this test stands
// outside the fixture.
TEST(HttpClientSetup, UnusableRootCertificatesAreRefused)
{
    for (std::string const roots : { "", "not a certificate",
             "-----BEGIN CERTIFICATE-----\nAAAAAAAA\n-----END CERTIFICATE-----\n" }) {
        SCOPED_TRACE(roots);
        auto const client = HttpClient::create({ .root_certificates = roots }, test_runtime().executor());
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error().kind, ErrorKind::Invalid);
    }
}

// Calls a server that takes the TCP connection but never answers the TLS
// handshake.
double seconds_to_fail_at_silent_server(HttpClient const& client, std::chrono::milliseconds timeout, ErrorKind& kind)
{
    test::SilentListener const listener;
    auto const start = Clock::now();
    auto const response = send(client, { .url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/", .timeout = timeout });
    EXPECT_FALSE(response);
    // After an unexpected success there is no error to read, so a kind that neither caller expects
    // is stored instead.
    kind = response ? ErrorKind::Invalid : response.error().kind;
    return seconds_since(start);
}

TEST_F(HttpClientTest, StalledTlsHandshakeFailsAfterTheConnectTimeOut)
{
    // The program connects within ten seconds; the test hands in a shorter
    // limit instead of waiting for that one.
    EXPECT_EQ(HttpClientSettings {}.connect_timeout, std::chrono::seconds(10));
    auto const client = HttpClient::create({ .root_certificates = server().pem("ca.pem"), .connect_timeout = 1s }, test_runtime().executor());
    ASSERT_TRUE(client) << client.error().message;
    ErrorKind kind {};
    // 0 ms sets no limit on the call itself, which leaves the connect limit of one second to end
    // it.
    double const took = seconds_to_fail_at_silent_server(*client, 0ms, kind);

    EXPECT_EQ(kind, ErrorKind::Unavailable);
    // The lower bound allows for a little imprecision in the timing. The upper one leaves room for
    // a loaded machine and is still below the ten-second default, so a connect limit that was
    // ignored would show.
    EXPECT_GE(took, 0.9);
    EXPECT_LE(took, 5.0);
}

TEST_F(HttpClientTest, CallsWaitingForAStalledConnectionFailAtTheirOwnLimit)
{
    // Started together, the calls after the first wait to learn whether
    // they can share its connection; each still fails at its own limit,
    // not one limit after the call before it.
    struct Case {
        char const* name;
        std::chrono::milliseconds call_limit;
        ErrorKind kind;
    };
    auto const client = HttpClient::create({ .root_certificates = server().pem("ca.pem"), .connect_timeout = 1s }, test_runtime().executor());
    ASSERT_TRUE(client) << client.error().message;
    // 0 ms leaves the connect limit of 1 s in charge, which gives Unavailable; 700 ms runs out
    // before it, which gives Timeout.
    for (auto const& c : { Case { .name = "connect time-out", .call_limit = 0ms, .kind = ErrorKind::Unavailable },
             Case { .name = "shorter call limit", .call_limit = 700ms, .kind = ErrorKind::Timeout } }) {
        SCOPED_TRACE(c.name);
        test::SilentListener const listener;
        HttpRequest const request { .url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/", .timeout = c.call_limit };
        auto const start = Clock::now();
        std::vector<std::future<Result<HttpResponse>>> calls;
        for (int i = 0; i < 5; ++i)
            calls.push_back(asio::co_spawn(test_runtime().executor(), client->fetch(request), asio::use_future));
        for (auto& call : calls) {
            auto const response = call.get();
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, c.kind) << response.error().message;
        }
        // One limit and room for a loaded machine; five in a row would be 3.5 s or more.
        EXPECT_LE(seconds_since(start), 3.0);
    }
}

TEST_F(HttpClientTest, ShorterCallLimitEndsAStalledHandshakeFirst)
{
    ErrorKind kind {};
    // m_client keeps the default connect limit of ten seconds, so the call's 1.5 s run out first
    // and the kind is Timeout.
    double const took = seconds_to_fail_at_silent_server(m_client, 1500ms, kind);

    EXPECT_EQ(kind, ErrorKind::Timeout);
    EXPECT_GE(took, 1.4);
    EXPECT_LE(took, 5.0);
}

TEST_F(HttpClientTest, CallLimitEndsASlowAnswer)
{
    // The limit covers the whole exchange: one path holds back the head, the other the rest of the
    // body after the head has come.
    for (auto const path : { "/slow-head", "/slow-body" }) {
        SCOPED_TRACE(path);
        auto const start = Clock::now();
        auto const response = send(m_client, { .url = url(path), .timeout = 1s });
        double const took = seconds_since(start);

        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, ErrorKind::Timeout) << response.error().message;
        EXPECT_GE(took, 0.9);
        EXPECT_LE(took, 5.0);
    }
}

// Over HTTP/2 a stream that the server resets before it ends brings no
// whole answer: neither a body cut short of its length nor one whose stream
// was reset with an error code. (A reset with NO_ERROR of an answer without
// a length reads in libcurl 7.88 exactly as a clean end; the README says so.)
TEST_F(HttpClientTest, AnHttp2AnswerWhoseStreamIsResetBeforeItsEndIsNotWhole)
{
    std::string const origin = "https://127.0.0.1:" + std::to_string(server().http2_port());
    // The first query cuts the body short of its stated length without an error code, the second
    // adds a code, and the last two give a code but no length.
    for (auto const* query : { "?length=100", "?length=100&code=8", "?code=8", "?code=2" }) {
        SCOPED_TRACE(query);
        auto const judged = send_judged(m_client, { .url = origin + "/reset-stream" + query, .timeout = 10s }, nullptr);
        ASSERT_TRUE(judged) << judged.error().message;
        EXPECT_EQ(judged->response.status, 200);
        EXPECT_FALSE(judged->body_read) << "taken as whole: " << judged->response.body.size() << " bytes";
        // The same failure shows in two ways: fetch_judged keeps the head that arrived and reports
        // the failure in body_read, while fetch has no place for half an answer and fails as a
        // whole.
        auto const whole = send(m_client, { .url = origin + "/reset-stream" + query, .timeout = 10s });
        ASSERT_FALSE(whole) << "taken as whole: " << whole->body.size() << " bytes";
        EXPECT_EQ(whole.error().kind, ErrorKind::Other) << whole.error().message;
    }
}

// A server that completes the TLS handshake and then never sends its
// SETTINGS, nor reads the request or its body. The calls on that connection
// fail together once the first of them reaches its limit with nothing
// heard, and the next call opens a fresh connection, where the server
// answers again.
TEST_F(HttpClientTest, ACallThatHearsNothingBackLeavesItsConnectionToNoLaterCall)
{
    std::string const origin = "https://127.0.0.1:" + std::to_string(server().mute_port());
    // Asked of the other server, so that no connection to the mute one is open.
    ASSERT_EQ(send(m_client, { .url = "https://127.0.0.1:" + std::to_string(server().http2_port()) + "/mute-next", .timeout = 10s })->status, 200);
    HttpClient const client = client_trusting("ca.pem");
    auto const limit = test::scaled(1s);
    // Three times the other limit, so the second call ends well before its own limit only if the
    // first one's failure takes the shared connection down with it.
    auto const longer = 3 * limit;
    auto const start = Clock::now();
    auto posted = asio::co_spawn(test_runtime().executor(),
        client.fetch({ .method = "POST", .url = origin + "/echo", .body = std::string(20000, 'b'), .timeout = limit }), asio::use_future);
    auto fetched = asio::co_spawn(test_runtime().executor(), client.fetch({ .url = origin + "/echo", .timeout = longer }), asio::use_future);
    auto const post = posted.get();
    auto const fetch = fetched.get();
    ASSERT_FALSE(post);
    EXPECT_EQ(post.error().kind, ErrorKind::Timeout) << post.error().message;
    ASSERT_FALSE(fetch) << "answered on the mute connection";
    EXPECT_LT(Clock::now() - start, longer) << "the call that shared the mute connection waited out its own limit";

    // Sent by the same client, because it is that client which must no longer offer the mute
    // connection to a new call.
    auto const next = send(client, { .url = origin + "/echo", .timeout = limit });
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(next->status, 200);
}

TEST_F(HttpClientTest, JudgedFetchDecidesOnTheHeadWhetherToReadTheBody)
{
    std::vector<std::string> seen;
    // Builds a head check that notes each head it judges as status and ETag and then answers
    // wanted. wanted is captured by value because the returned function outlives the call that
    // made it; seen belongs to the test and outlives both.
    auto const check = [&](bool wanted) -> HeadCheck {
        return [&seen, wanted](std::uint16_t status, std::vector<HttpHeader> const& headers) {
            seen.push_back(std::to_string(status) + " " + HttpResponse { .status = status, .headers = headers }.header("ETag").value_or("-"));
            return wanted;
        };
    };

    // A whole answer: the head judged once, then the body.
    auto const whole = send_judged(m_client, { .url = url("/headers?status=418"), .timeout = 10s }, check(true));
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->response.status, 418);
    EXPECT_EQ(whole->response.body, "headers");
    EXPECT_TRUE(whole->body_read);
    EXPECT_EQ(seen, (std::vector<std::string> { "418 \"v1\"" }));

    // A declined body is not waited for: the server holds this one back,
    // so waiting would end at the call's limit.
    auto const declined = send_judged(m_client, { .url = url("/slow-body"), .timeout = 20s }, check(false));
    ASSERT_TRUE(declined) << declined.error().message;
    EXPECT_EQ(declined->response.status, 200);
    EXPECT_EQ(declined->response.header("content-type"), "text/plain");
    ASSERT_FALSE(declined->body_read);
    // Declining counts as a cancel of the body alone; the call itself succeeds and carries the
    // head.
    EXPECT_EQ(declined->body_read.error().kind, ErrorKind::Cancelled) << declined->body_read.error().message;

    // A wanted body that does not arrive in time: the head stays an answer.
    auto const late = send_judged(m_client, { .url = url("/slow-body"), .timeout = 1s }, check(true));
    ASSERT_TRUE(late) << late.error().message;
    EXPECT_EQ(late->response.status, 200);
    // What arrived before the limit stays in the body, so a caller has to look at body_read before
    // taking the body as whole.
    EXPECT_EQ(late->response.body, "partial");
    ASSERT_FALSE(late->body_read);
    EXPECT_EQ(late->body_read.error().kind, ErrorKind::Timeout);

    // No head at all is no answer, and nothing is judged.
    seen.clear();
    auto const none = send_judged(m_client, { .url = url("/slow-head"), .timeout = 1s }, check(true));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ErrorKind::Timeout);
    EXPECT_TRUE(seen.empty());
}

TEST_F(HttpClientTest, StreamDeliversEachChunkAsItArrives)
{
    // The handler fills events while the release thread polls its size, so both go through this
    // lock.
    std::mutex mutex;
    std::vector<std::string> events;
    auto const record = [&](std::string event) {
        std::scoped_lock lock(mutex);
        events.push_back(std::move(event));
        return true;
    };
    auto const count = [&] {
        std::scoped_lock lock(mutex);
        return events.size();
    };
    StreamHandler const handler {
        .on_head = [&](std::uint16_t status, std::vector<HttpHeader> const& headers) {
            HttpResponse const head { .status = status, .headers = headers };
            return record("head " + std::to_string(status) + " " + head.header("content-type").value_or("-"));
        },
        .on_chunk = [&](std::string_view chunk) { return record(std::string(chunk)); },
        .keep_going = [] { return true; },
    };
    // The server sends its second chunk only when asked after the first
    // arrived, so a client that waits for the whole body never finishes.
    std::jthread release([&] {
        // Two events are the head and the first chunk. If they do not come, the second chunk is
        // not asked for, and the stream ends at its ten-second limit.
        if (eventually([&] { return count() >= 2; }))
            get("/stream-next");
    });
    auto const status = stream(m_client, { .url = url("/stream"), .timeout = 10s }, handler);
    release.join();

    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, 200);
    // Read without the lock: the stream is over and the release thread has been joined.
    EXPECT_EQ(events, (std::vector<std::string> { "head 200 text/event-stream", "first\n\n", "second\n\n" }));
}

// Stops the stream through each of the handler's three functions in turn, by a false from the
// head, from a chunk or from keep_going. The server sends one chunk and then stays silent, so in
// the keep_going round nothing arrives that could wake the client: it has to ask on its own.
TEST_F(HttpClientTest, StreamStopsWhenTheCallerSaysSo)
{
    enum class Stopper { KeepGoing, ChunkHandler, HeadHandler };
    for (auto const stopper : { Stopper::KeepGoing, Stopper::ChunkHandler, Stopper::HeadHandler }) {
        SCOPED_TRACE(static_cast<int>(stopper));
        std::atomic<int> chunks { 0 };
        std::atomic<bool> stop { false };
        StreamHandler const handler {
            .on_head = [&](std::uint16_t, std::vector<HttpHeader> const&) { return stopper != Stopper::HeadHandler; },
            .on_chunk = [&](std::string_view) {
                ++chunks;
                return stopper != Stopper::ChunkHandler;
            },
            .keep_going = [&] { return !stop; },
        };
        Clock::time_point stopped_at {};
        // Waits for the first chunk, so that the stream is running and idle when it is told to
        // stop. In the other two rounds the thread has nothing to do and ends at once.
        std::jthread stopper_thread([&] {
            if (stopper == Stopper::KeepGoing && eventually([&] { return chunks > 0; })) {
                stopped_at = Clock::now();
                stop = true;
            }
        });
        auto const status = stream(m_client, { .url = url("/idle-stream"), .timeout = 20s }, handler);
        stopper_thread.join();

        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kind, ErrorKind::Cancelled) << status.error().message;
        // A refused head means that no chunk is delivered; in the other two rounds the first chunk
        // gets through and no more.
        EXPECT_EQ(chunks, stopper == Stopper::HeadHandler ? 0 : 1);
        if (stopper == Stopper::KeepGoing) {
            // If the flag were not looked at, the stream would run on to its 20 s limit; this
            // bounds how long the client may take to notice it.
            EXPECT_LT(seconds_since(stopped_at), 2.0);
        }
    }
}

TEST_F(HttpClientTest, StreamCallLimitEndsAnIdleStream)
{
    std::atomic<int> chunks { 0 };
    // Only on_chunk is set. A handler may leave out on_head and keep_going, and here it is then
    // the call's limit that ends the stream.
    StreamHandler const handler {
        .on_chunk = [&](std::string_view) {
            ++chunks;
            return true;
        },
    };
    auto const start = Clock::now();
    auto const status = stream(m_client, { .url = url("/idle-stream"), .timeout = 1500ms }, handler);

    ASSERT_FALSE(status);
    // An end by the limit is told apart from Cancelled, which stands for a stop by the caller.
    EXPECT_EQ(status.error().kind, ErrorKind::Timeout) << status.error().message;
    EXPECT_EQ(chunks, 1);
    EXPECT_GE(seconds_since(start), 1.4);
    EXPECT_LE(seconds_since(start), 5.0);
}

}
}
