// SPDX-License-Identifier: MIT
#pragma once

// The loopback listener that the browser returns to at the end of a desktop
// sign-in, and the wait for that one return.
//
//   CallbackListener::open(executor)   binds 127.0.0.1 at a free port
//   limit_callback_wait(...)           the code of the one valid callback

#include "net/delay.hpp"
#include "platform/error.hpp"
#include "session/secret_buffer.hpp"
#include "session/sign_in/login_log.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvale::session {

// Limit on the whole wait for the browser, from its start to the reply.
inline constexpr std::chrono::milliseconds LOGIN_CALLBACK_TIMEOUT = std::chrono::seconds(300);
// Limit on the one read of each connection.
inline constexpr std::chrono::milliseconds CALLBACK_READ_TIMEOUT = std::chrono::seconds(2);
// The most of a request that is ever read or looked at.
inline constexpr std::size_t CALLBACK_BUFFER_SIZE = 4096;
// Connections handled at once; further ones wait in the listener's queue.
inline constexpr std::size_t MAX_CALLBACK_CONNECTIONS = 32;
inline constexpr int CALLBACK_BACKLOG = 128;

// A TCP listener on 127.0.0.1 at a port the system picks. Its socket, and
// every connection accepted from it, is closed on exec, so no program that
// the desktop starts meanwhile (the browser, for one) inherits it. Closed
// when destroyed.
class CallbackListener {
public:
    static Result<CallbackListener> open(asio::any_io_executor executor);

    Result<std::uint16_t> local_port() const;
    asio::ip::tcp::acceptor& acceptor() { return m_acceptor; }

private:
    explicit CallbackListener(asio::ip::tcp::acceptor acceptor)
        : m_acceptor(std::move(acceptor))
    {
    }

    asio::ip::tcp::acceptor m_acceptor;
};

// The code, or why there is none.
using CallbackOutcome = Result<SecretString>;

// Waits until one connection from a loopback address carries the valid
// callback for `state`, answers that one with the fixed reply and gives its
// code. Every other connection is closed without a byte and the wait goes
// on. Connections are read side by side, each with one bounded read under
// CALLBACK_READ_TIMEOUT, so none can hold up another. Fails with Timeout
// when LOGIN_CALLBACK_TIMEOUT passes first, and with Other when the
// listener cannot accept. The listener stays
// open but accepts nothing more once this returns; no connection it
// accepted outlives the wait unanswered. Both limits are waits of `delay`,
// which must outlive every connection of the wait.
asio::awaitable<CallbackOutcome> limit_callback_wait(CallbackListener& listener, std::uint16_t port, std::string_view state,
    net::Delay& delay, LoginLog log);

}
