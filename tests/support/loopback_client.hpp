// SPDX-License-Identifier: MIT
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvale::test {

// A plain blocking TCP client for the sign-in's loopback listener, with
// every wait bounded so that a fault fails the test instead of hanging it.
class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port, char const* from = nullptr)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            throw std::runtime_error("socket");
        if (from) {
            sockaddr_in local {};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                throw std::runtime_error("bind");
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LoopbackClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopbackClient(LoopbackClient const&) = delete;
    LoopbackClient& operator=(LoopbackClient const&) = delete;

    bool connected() const { return m_connected; }

    // The client's own port, as the listener sees it.
    std::uint16_t local_port() const
    {
        sockaddr_in local {};
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

    // Sends what it can; the listener may close early on a long request.
    void send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            auto const sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // Everything until the listener closes the connection (a reset counts as
    // a close); none when it stays open past `limit`.
    std::optional<std::string> read_to_close(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::string received;
        auto const end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd ready { .fd = m_fd, .events = POLLIN, .revents = 0 };
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[8192];
            auto const got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return received;
            received.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Closing then resets the connection instead of ending it.
    void reset_on_close()
    {
        linger const abort { .l_onoff = 1, .l_linger = 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }

    // Ends the sending side; the reply can still be read.
    void finish_sending() { ::shutdown(m_fd, SHUT_WR); }

    // True when the listener has said nothing and closed nothing yet.
    bool still_open()
    {
        pollfd ready { .fd = m_fd, .events = POLLIN, .revents = 0 };
        return ::poll(&ready, 1, 0) == 0;
    }

private:
    int m_fd { -1 };
    bool m_connected { false };
};

}
