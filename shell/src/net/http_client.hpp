// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::net {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method { "GET" };
    std::string url;   // http or https only
    // Sent as given, after `Accept: */*` unless one of them replaces it. A
    // name that is not an HTTP token, or a value with a control byte other
    // than TAB, fails the call (Invalid) before anything is
    // sent; bytes from 0x80 up pass unchanged.
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;
    // Limit on the whole call; zero means none (the event stream sets its own).
    std::chrono::milliseconds timeout { 0 };
};

struct HttpResponse {
    std::uint16_t status { 0 };
    std::vector<HttpHeader> headers;   // names as the server sent them
    std::string body;

    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// Decides on an answer's head whether its body is wanted. It runs as soon as
// the head arrives, inside the client's event handling: it must not block.
using HeadCheck = std::function<bool(std::uint16_t status, std::vector<HttpHeader> const& headers)>;

// An answer whose head arrived, with its body as far as it was read.
struct JudgedResponse {
    HttpResponse response;
    // Whether the body arrived whole: Cancelled when the head check declined
    // it, else why it broke off or ran out of time.
    Result<> body_read;
};

struct HttpClientSettings {
    // PEM text of the root certificates that server certificates must chain to;
    // nothing else (no system store) is trusted.
    std::string root_certificates;
    std::chrono::milliseconds connect_timeout { std::chrono::seconds(10) };
};

// Receives a streamed body: the status and headers once, then every chunk.
// The callbacks run on the runtime, inside the client's event handling:
// they must not block. Returning false from either stops the transfer
// (Cancelled); an exception from one stops it and leaves the
// awaiting call.
struct StreamHandler {
    std::function<bool(std::uint16_t status, std::vector<HttpHeader> const& headers)> on_head;
    std::function<bool(std::string_view chunk)> on_chunk;
    // Asked about once a second or more often for the whole call, also while
    // the connection idles; false stops it. Optional.
    std::function<bool()> keep_going;
};

// A call fails with
//   Invalid      the client or the request could not be set up as given
//   Unavailable  no connection (the TLS handshake included) within the
//                connect time-out
//   Insecure     the certificate or the handshake was refused
//   Timeout      the call's own limit ran out
//   Cancelled    the caller's handler asked to stop
//   Other        anything else on the way
//
// The program's one HTTP client. Copies share one connection cache, one TLS
// session cache, one certificate store and one in-memory cookie jar; any
// thread may start calls on it. Redirects are handed back unfollowed; connecting,
// TLS handshake included, is limited by the connect time-out, and each call
// sets its own overall limit. A call that reaches its limit with nothing of
// its answer received takes its connection with it: the other calls on that
// connection fail at once (Other), and no later call is placed on it. No
// User-Agent and no Accept-Encoding are sent.
//
// Calls are coroutines: awaiting one holds no thread, so any number of them
// can be in flight at once, with no limit of the client's own. Each resumes
// the awaiting coroutine on its own executor. The request is copied when the
// call is made, so a temporary may be passed. The client's transfers run on
// `executor`, whose execution context must outlive every copy of the client.
class HttpClient {
public:
    static Result<HttpClient> create(HttpClientSettings settings, asio::any_io_executor executor);

    // The whole answer, body included.
    asio::awaitable<Result<HttpResponse>> fetch(HttpRequest const& request) const;

    // The answer judged on its head: when `wants_body` declines it, the call
    // ends there without waiting for the body. Fails only when no head
    // arrived; what became of the body is told beside it.
    asio::awaitable<Result<JudgedResponse>> fetch_judged(HttpRequest const& request, HeadCheck wants_body) const;

    // The answer handed to `handler` as it arrives; gives the final status.
    asio::awaitable<Result<std::uint16_t>> stream(HttpRequest const& request, StreamHandler handler) const;

    struct Shared;

private:
    explicit HttpClient(std::shared_ptr<Shared>);
    std::shared_ptr<Shared> m_shared;
};

}
