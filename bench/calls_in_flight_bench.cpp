// SPDX-License-Identifier: MIT
// Round trips of HTTP calls against the fake chat server on loopback, with
// 1, 50 and 500 calls in flight at once, over HTTP/2 and over HTTP/1.1
// alone, with the TLS handshakes each made; then what a call on a new
// connection costs with the default carried bundle, and what of that is the
// TLS set-up that every new connection runs on the client's transfer strand.
// Prints one table.
//
//   calls_in_flight_bench [BUNDLE]   BUNDLE defaults to Debian's root bundle
#include "chat_server.hpp"
#include "net/http_client.hpp"
#include "net/root_certificates.hpp"
#include "net/runtime.hpp"
#include "run_coroutine.hpp"
#include "test_client.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quorvale;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

struct Summary {
    double median;
    double p99;
};

Summary summarise(std::vector<double> samples)
{
    std::ranges::sort(samples);
    auto const at = [&](double share) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(share * static_cast<double>(samples.size())))]; };
    return { at(0.5), at(0.99) };
}

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

net::HttpClient client_trusting(std::string const& roots, net::Runtime& runtime)
{
    auto client = net::HttpClient::create({ .root_certificates = roots }, runtime.executor());
    if (!client) {
        std::fprintf(stderr, "cannot build the client: %s\n", client.error().message.c_str());
        std::exit(1);
    }
    return std::move(*client);
}

// One call; its round trip in milliseconds, or a failure that ends the run.
asio::awaitable<double> timed_call(net::HttpClient const& client, net::HttpRequest const& request)
{
    auto const started = Clock::now();
    auto const answer = co_await client.fetch(request);
    if (!answer || answer->status != 200) {
        std::fprintf(stderr, "call failed: %s\n", answer ? std::to_string(answer->status).c_str() : answer.error().message.c_str());
        std::exit(1);
    }
    co_return Millis(Clock::now() - started).count();
}

// `rounds` times, `width` calls started together; every round trip.
std::vector<double> in_flight(net::Runtime& runtime, net::HttpClient const& client, net::HttpRequest const& request, int width, int rounds)
{
    std::vector<double> samples;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::future<double>> calls;
        for (int i = 0; i < width; ++i)
            calls.push_back(asio::co_spawn(runtime.executor(), timed_call(client, request), asio::use_future));
        for (auto& call : calls)
            samples.push_back(call.get());
    }
    return samples;
}

// What each new TLS connection of the client sets up before its handshake:
// a context of its own, handed the carried roots parsed once at start.
double tls_context_ms(net::RootCertificates const& roots)
{
    constexpr int ROUNDS = 200;
    auto const started = Clock::now();
    for (int i = 0; i < ROUNDS; ++i) {
        SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set1_cert_store(context, roots.store());
        SSL* const ssl = SSL_new(context);
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
    return Millis(Clock::now() - started).count() / ROUNDS;
}

}

int main(int argc, char** argv)
{
    std::string const bundle = argc > 1 ? argv[1] : "/etc/ssl/certs/ca-certificates.crt";
    if (std::system("\"" QUORVALE_MAKE_CA "\" \"" QUORVALE_TEST_PKI_DIR "\"") != 0) {
        std::fprintf(stderr, "cannot make the test authority\n");
        return 1;
    }
    setenv("no_proxy", "127.0.0.1", 1);
    test::ChatServer server(QUORVALE_TEST_PKI_DIR);
    auto& runtime = test::process_runtime();
    net::HttpRequest const mode { .url = server.origin() + "/auth/mode", .timeout = std::chrono::seconds(20) };

    std::printf("Calls in flight: GET /auth/mode of the fake chat server over HTTPS on loopback\n");
    std::printf("%-16s %-10s %8s %12s %12s %10s %12s\n", "protocol", "in flight", "calls", "median ms", "p99 ms", "wall ms", "handshakes");
    for (bool const http2 : { true, false }) {
        server.offer_http2(http2);
        auto const client = client_trusting(server.root_certificates(), runtime);
        struct Row {
            int width;
            int rounds;
        };
        for (auto const [width, rounds] : { Row { 1, 300 }, Row { 50, 20 }, Row { 500, 4 } }) {
            // The first round opens the connections; its handshakes count.
            auto const before = server.tls_record().accepted;
            auto const started = Clock::now();
            auto samples = in_flight(runtime, client, mode, width, 1);
            auto const rest = in_flight(runtime, client, mode, width, rounds - 1);
            samples.insert(samples.end(), rest.begin(), rest.end());
            double const wall = Millis(Clock::now() - started).count();
            auto const [median, p99] = summarise(samples);
            std::printf("%-16s %-10d %8zu %12.2f %12.2f %10.0f %12d\n", http2 ? "HTTP/2" : "HTTP/1.1 alone", width, samples.size(), median, p99, wall,
                server.tls_record().accepted - before);
        }
    }

    // The test authority goes after the bundle, as the last of its roots.
    std::string const roots = read_file(bundle) + "\n" + server.root_certificates();
    std::size_t certificates = 0;
    for (std::size_t at = roots.find("BEGIN CERTIFICATE"); at != std::string::npos; at = roots.find("BEGIN CERTIFICATE", at + 1))
        ++certificates;
    std::printf("\nA call on a new connection, carried roots %s and the test authority (%zu certificates)\n", bundle.c_str(), certificates);
    server.offer_http2(true);
    std::vector<double> starts;
    std::vector<double> first_calls;
    for (int i = 0; i < 30; ++i) {
        auto const started = Clock::now();
        auto const fresh = client_trusting(roots, runtime);
        starts.push_back(Millis(Clock::now() - started).count());
        first_calls.push_back(test::run_coroutine(runtime.executor(), timed_call(fresh, mode)));
    }
    // Only HTTP/1.1 has a Connection header: the server closes after each answer.
    server.offer_http2(false);
    auto const client = client_trusting(roots, runtime);
    net::HttpRequest closing = mode;
    closing.headers.push_back({ "Connection", "close" });
    test::run_coroutine(runtime.executor(), timed_call(client, closing));
    std::vector<double> reconnects;
    for (int i = 0; i < 100; ++i)
        reconnects.push_back(test::run_coroutine(runtime.executor(), timed_call(client, closing)));

    std::printf("%-52s %12s %12s\n", "", "median ms", "p99 ms");
    auto const row = [](char const* what, std::vector<double> const& samples) {
        auto const [median, p99] = summarise(samples);
        std::printf("%-52s %12.2f %12.2f\n", what, median, p99);
    };
    row("client start (parses the roots once)", starts);
    row("first call of a new client (full handshake, HTTP/2)", first_calls);
    row("call after the server closed (resumed, HTTP/1.1)", reconnects);
    auto const parsed = net::RootCertificates::parse(roots);
    if (parsed)
        std::printf("%-52s %12.3f\n", "TLS context of a new connection (on the strand)", tls_context_ms(*parsed));
    return 0;
}
