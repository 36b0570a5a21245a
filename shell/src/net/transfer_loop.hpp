// SPDX-License-Identifier: MIT
#pragma once

#include "net/curl_share.hpp"
#include "platform/error.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace quorvale::net {

class Transfer;

// Runs the client's transfers on libcurl's multi interface, driven by the
// runtime's event loop: libcurl says which sockets to watch and when to
// wake, and the loop waits for those with Asio, so a call in flight holds
// no thread however long it takes. Everything that touches the multi
// handle, the share or a running easy handle runs on one strand.
//
// The share holds the cookie jar, the name cache, the TLS sessions and the
// connection cache, so every call of the client reuses what the others
// opened. Calls to a server that speaks HTTP/2 run side by side as streams
// of one connection.
class TransferLoop : public std::enable_shared_from_this<TransferLoop> {
public:
    using Completion = std::move_only_function<void(CURLcode)>;

    // Fails when libcurl cannot make the multi handle or the share.
    static Result<std::shared_ptr<TransferLoop>> create(asio::any_io_executor executor);

    ~TransferLoop();
    TransferLoop(TransferLoop const&) = delete;
    TransferLoop& operator=(TransferLoop const&) = delete;

    CURLSH* share() const { return m_share.get(); }

    // Starts a configured transfer; `done` runs on the strand with libcurl's
    // result once the transfer has left the multi handle. The transfer must
    // stay in place until then. Callable from any thread.
    void start(Transfer& transfer, Completion done);

    // Stops watching and drops every running transfer unfinished; for the
    // client's end. Callable from any thread.
    void close();

    struct Socket;

private:
    using Clock = std::chrono::steady_clock;

    struct Running {
        Transfer* transfer;
        Completion done;
        // Until the transfer has a connection to send on.
        Clock::time_point connect_by;
        // The call's own limit, when it has one.
        std::optional<Clock::time_point> end_by;
    };

    TransferLoop(asio::any_io_executor executor, CURLM* multi, CurlShare share);

    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* user, void* socket_data);
    static int on_timer(CURLM* multi, long timeout_ms, void* user);

    void watch(std::shared_ptr<Socket> const& socket);
    void forget(curl_socket_t fd);
    void act(curl_socket_t fd, int events);
    void run_due_timeouts();
    void arm_timer(std::chrono::milliseconds wait);
    void finish_done();
    void complete(CURL* easy, CURLcode result);
    void send_pending_resets();
    void arm_tick();
    void tick();
    void shut_down();
    void keep_connections_for(std::size_t transfers);
    void watch_limits(Clock::time_point deadline);
    void end_late_transfers();
    void end_at_limit(CURL* easy);

    asio::strand<asio::any_io_executor> m_strand;
    asio::steady_timer m_timer;
    // libcurl asked for its timeouts to run at once (a wait of zero).
    bool m_timeout_due { false };
    // Wakes the loop once a second while a transfer asks to be polled
    // (StreamHandler::keep_going), also while its connection idles.
    asio::steady_timer m_tick;
    bool m_ticking { false };
    // Ends the transfers still without a connection at their connect limit,
    // and every transfer at its call's own limit; armed for the earliest.
    asio::steady_timer m_limits;
    std::optional<Clock::time_point> m_limits_at;
    CURLM* m_multi;
    CurlShare m_share;
    std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> m_sockets;
    std::unordered_map<CURL*, Running> m_running;
    std::size_t m_most_running { 0 };
    bool m_closed { false };
};

}
