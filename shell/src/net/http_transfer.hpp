// SPDX-License-Identifier: MIT
#pragma once

#include "net/curl_easy.hpp"
#include "net/curl_header_list.hpp"
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct x509_store_st;

namespace quorvale::net {

// What every call of one client has in common.
struct TransferSettings {
    CURLSH* share;
    // The carried roots, parsed once; handed to each new TLS connection.
    x509_store_st* root_store;
    std::chrono::milliseconds connect_timeout;
};

// A connection by the addresses and ports of its two ends.
struct ConnectionName {
    std::string local_address;
    long local_port;
    std::string server_address;
    long server_port;
    bool operator==(ConnectionName const&) const = default;
};

// One call on an easy handle of its own. It owns everything libcurl
// points at while the call runs (URL, body, header list, handler), so it
// must stay in place from `configure` until the handle is done with it; its
// destructor leaves nothing of the call in the handle.
class Transfer {
public:
    Transfer(CurlEasy easy, HttpRequest request, StreamHandler handler);
    ~Transfer();
    Transfer(Transfer const&) = delete;
    Transfer& operator=(Transfer const&) = delete;

    // Checks the request and sets up the handle afresh for it; a failure
    // means nothing is sent.
    Result<> configure(TransferSettings const& settings);

    // The call's outcome once libcurl has finished with `result`: the final
    // status, or the failure. An exception that a handler raised is raised
    // again here.
    Result<std::uint16_t> finish(CURLcode result);

    CURL* handle() const { return m_easy.get(); }

    // Whether the caller asked to be polled while the call runs, and its
    // answer now: false stops the call (Cancelled).
    bool polls() const { return static_cast<bool>(m_handler.keep_going); }
    bool keep_going();

    // Whether the call has a connection to send on yet, and how long it may
    // take to get one: the connect time-out, or the call's own limit where
    // that is shorter.
    bool connected() const { return m_connected; }
    std::chrono::milliseconds connect_limit() const;

    // The call's own limit, which the transfer loop keeps; zero means none.
    std::chrono::milliseconds time_limit() const { return m_request.timeout; }

    // Whether any byte of the answer has come, a line of its head at least.
    bool heard_back() const { return m_heard_back; }

    // The connection the call runs on: calls with the same one share it.
    // None before the call has a connection.
    std::optional<ConnectionName> connection() const;

    // The connection is closed once no call uses it any more, instead of
    // going back to the pool.
    void retire_connection();

private:
    static std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user);
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int on_connected(void* user, char*, char*, int, int);
    static CURLcode on_tls_context(CURL*, void* ssl_context, void* root_store);

    template<typename F>
    bool call_handler(F&& call);
    bool deliver_head();
    void forget_call();

    CurlEasy m_easy;
    HttpRequest m_request;
    StreamHandler m_handler;
    CurlHeaderList m_header_list;
    std::chrono::milliseconds m_connect_timeout { 0 };
    std::vector<HttpHeader> m_headers;
    std::uint16_t m_status { 0 };
    bool m_head_delivered { false };
    bool m_connected { false };
    bool m_heard_back { false };
    bool m_stopped_by_caller { false };
    std::exception_ptr m_thrown;
    std::array<char, CURL_ERROR_SIZE> m_error_text {};
};

}
