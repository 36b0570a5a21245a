// SPDX-License-Identifier: MIT
#include "session/sign_in/callback_listener.hpp"

#include "session/sign_in/callback_request.hpp"
#include "session/sign_in/loopback_reply.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace quorvale::session {

using asio::ip::tcp;

Result<CallbackListener> CallbackListener::open(asio::any_io_executor executor)
{
    // Made close-on-exec from the start: setting the flag afterwards would
    // leave a moment in which a program started on another thread inherits it.
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(ErrorKind::Other, "socket: " + std::error_code(errno, std::system_category()).message());
    tcp::acceptor acceptor(executor);
    asio::error_code error;
    acceptor.assign(tcp::v4(), fd, error);
    if (error) {
        ::close(fd);
        return fail(ErrorKind::Other, "register: " + error.message());
    }
    // An address, not a name: nothing is looked up.
    acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), error);
    if (!error)
        acceptor.listen(CALLBACK_BACKLOG, error);
    if (error)
        return fail(ErrorKind::Other, "listen: " + error.message());
    return CallbackListener(std::move(acceptor));
}

Result<std::uint16_t> CallbackListener::local_port() const
{
    asio::error_code error;
    auto const endpoint = m_acceptor.local_endpoint(error);
    if (error)
        return fail(ErrorKind::Other, "the listener's address: " + error.message());
    return endpoint.port();
}

namespace {

using Strand = asio::strand<asio::any_io_executor>;

struct Connection {
    explicit Connection(tcp::socket socket)
        : socket(std::move(socket))
    {
    }

    tcp::socket socket;
    bool read_done { false };
    asio::cancellation_signal read_limit;
};

// One wait, shared by the coroutines that serve it. They all run on one
// strand, so none of this needs a lock.
struct Wait {
    Wait(Strand strand, tcp::acceptor& acceptor, std::uint16_t port, std::string_view state, net::Delay& delay, LoginLog log)
        : strand(strand)
        , acceptor(acceptor)
        , port(port)
        , state(state)
        , delay(delay)
        , log(std::move(log))
        , changed(strand, asio::steady_timer::time_point::max())
    {
    }

    Strand strand;
    tcp::acceptor& acceptor;
    std::uint16_t const port;
    SecretString const state;
    net::Delay& delay;
    LoginLog const log;

    std::optional<CallbackOutcome> outcome;
    bool claimed { false };        // a valid callback is being answered
    bool accepting { true };       // the accept loop still runs
    std::size_t live { 0 };        // connections being read or answered
    std::vector<std::weak_ptr<Connection>> connections;
    asio::cancellation_signal deadline;
    // Never expires; cancelled to wake whoever waits for a change above.
    asio::steady_timer changed;

    void notify() { changed.cancel(); }

    void finish(CallbackOutcome result)
    {
        if (!outcome)
            outcome = std::move(result);
        notify();
    }

    asio::awaitable<void> until_changed() { co_await changed.async_wait(asio::experimental::as_tuple(asio::use_awaitable)); }
};

std::string peer_text(sockaddr_storage const& peer)
{
    char text[INET6_ADDRSTRLEN] {};
    if (peer.ss_family == AF_INET) {
        auto const& v4 = reinterpret_cast<sockaddr_in const&>(peer);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
    }
    if (peer.ss_family == AF_INET6) {
        auto const& v6 = reinterpret_cast<sockaddr_in6 const&>(peer);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        std::string address = text;
        if (v6.sin6_scope_id != 0)
            address += "%" + std::to_string(v6.sin6_scope_id);
        return "[" + address + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    return "an unknown address";
}

// Any address of 127.0.0.0/8, or ::1 exactly; not the IPv4-mapped forms.
bool is_loopback_peer(sockaddr_storage const& peer)
{
    if (peer.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<sockaddr_in const&>(peer).sin_addr.s_addr) >> 24) == 127;
    if (peer.ss_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6 const&>(peer).sin6_addr);
    return false;
}

// Errors after which the listener can accept the next connection: nothing
// pending any more, or a connection that died before it was taken (Linux
// reports a pending network error of the new connection through accept).
bool accept_can_go_on(int error)
{
    switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

asio::awaitable<void> limit_read(std::shared_ptr<Wait> wait, std::shared_ptr<Connection> connection)
{
    // Ends by throwing when the read completes first and cancels it.
    co_await wait->delay.wait(CALLBACK_READ_TIMEOUT);
    asio::error_code ignored;
    if (!connection->read_done)
        connection->socket.close(ignored);
}

asio::awaitable<void> serve_connection(std::shared_ptr<Wait> wait, std::shared_ptr<Connection> connection)
{
    struct Leave {
        std::shared_ptr<Wait> const& wait;
        ~Leave()
        {
            --wait->live;
            wait->notify();
        }
    } leave { wait };

    asio::co_spawn(wait->strand, limit_read(wait, connection), asio::bind_cancellation_slot(connection->read_limit.slot(), asio::detached));
    std::vector<char> buffer(CALLBACK_BUFFER_SIZE, 0);
    WipeOnExit wipe_buffer(buffer);
    auto [error, length] = co_await connection->socket.async_read_some(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
    connection->read_done = true;
    connection->read_limit.emit(asio::cancellation_type::terminal);
    // The read limit closes the socket, which ends the read with an error;
    // a peer that closed at once gives end of stream with 0 bytes, judged
    // below as an empty request.
    if (error && error != asio::error::eof)
        co_return;
    if (wait->outcome || !connection->socket.is_open())
        co_return;

    auto verdict = judge_callback_request(std::string_view(buffer.data(), length), wait->port, wait->state.view());
    switch (verdict.kind) {
    case CallbackVerdictKind::Refused:
        co_return;
    case CallbackVerdictKind::MissingCode:
        wait->log("callback missing valid code: " + verdict.request);
        co_return;
    case CallbackVerdictKind::Accepted:
        break;
    }
    // A second valid callback while the first is being answered gets
    // nothing: only one sign-in can finish.
    if (wait->claimed)
        co_return;
    wait->claimed = true;
    wait->log("callback accepted");
    auto const reply = format_loopback_response(CALLBACK_REPLY_BODY);
    // A reply the browser does not take is no reason to drop the code.
    co_await asio::async_write(connection->socket, asio::buffer(reply), asio::experimental::as_tuple(asio::use_awaitable));
    asio::error_code ignored;
    connection->socket.close(ignored);
    wait->finish(std::move(verdict.code));
}

asio::awaitable<void> accept_connections(std::shared_ptr<Wait> wait)
{
    struct Leave {
        std::shared_ptr<Wait> const& wait;
        ~Leave()
        {
            wait->accepting = false;
            wait->notify();
        }
    } leave { wait };

    while (!wait->outcome) {
        if (wait->live >= MAX_CALLBACK_CONNECTIONS) {
            co_await wait->until_changed();
            continue;
        }
        auto [error] = co_await wait->acceptor.async_wait(tcp::acceptor::wait_read, asio::experimental::as_tuple(asio::use_awaitable));
        if (wait->outcome)
            break;
        if (error) {
            wait->finish(fail(ErrorKind::Other, "waiting for a connection: " + error.message()));
            break;
        }
        sockaddr_storage peer {};
        socklen_t peer_length = sizeof peer;
        int const fd = ::accept4(wait->acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &peer_length,
            SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            int const accept_error = errno;
            if (accept_can_go_on(accept_error))
                continue;
            wait->finish(fail(ErrorKind::Other, "accept: " + std::error_code(accept_error, std::system_category()).message()));
            break;
        }
        tcp::socket socket(wait->strand);
        asio::error_code assign_error;
        socket.assign(peer.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, assign_error);
        if (assign_error) {
            ::close(fd);
            wait->finish(fail(ErrorKind::Other, "register a connection: " + assign_error.message()));
            break;
        }
        wait->log("connection from " + peer_text(peer));
        if (!is_loopback_peer(peer))
            continue;   // the socket closes here, unread
        auto connection = std::make_shared<Connection>(std::move(socket));
        std::erase_if(wait->connections, [](auto const& known) { return known.expired(); });
        wait->connections.push_back(connection);
        ++wait->live;
        asio::co_spawn(wait->strand, serve_connection(wait, std::move(connection)), asio::detached);
    }
}

asio::awaitable<void> run_deadline(std::shared_ptr<Wait> wait)
{
    co_await wait->delay.wait(LOGIN_CALLBACK_TIMEOUT);
    wait->finish(fail(ErrorKind::Timeout, "no valid callback came in time"));
}

asio::awaitable<CallbackOutcome> wait_on_strand(std::shared_ptr<Wait> wait)
{
    asio::co_spawn(wait->strand, run_deadline(wait), asio::bind_cancellation_slot(wait->deadline.slot(), asio::detached));
    asio::co_spawn(wait->strand, accept_connections(wait), asio::detached);
    while (!wait->outcome)
        co_await wait->until_changed();

    // Stop everything that still serves the wait. The accept loop is the one
    // part that uses the borrowed listener, so it must end before the wait
    // returns; connections still being read close now, without a reply.
    wait->deadline.emit(asio::cancellation_type::terminal);
    asio::error_code ignored;
    wait->acceptor.cancel(ignored);
    for (auto const& known : wait->connections) {
        if (auto connection = known.lock())
            connection->socket.close(ignored);
    }
    while (wait->accepting || wait->live > 0)
        co_await wait->until_changed();
    co_return std::move(*wait->outcome);
}

}

asio::awaitable<CallbackOutcome> limit_callback_wait(CallbackListener& listener, std::uint16_t port, std::string_view state,
    net::Delay& delay, LoginLog log)
{
    auto const strand = asio::make_strand(co_await asio::this_coro::executor);
    auto wait = std::make_shared<Wait>(strand, listener.acceptor(), port, state, delay, std::move(log));
    co_return co_await asio::co_spawn(strand, wait_on_strand(wait), asio::use_awaitable);
}

}
