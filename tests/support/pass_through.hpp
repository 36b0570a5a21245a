// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvale::test {

// A loopback TCP relay in front of a server port, standing in for the path
// between the program and its server: a switch, a VPN, a NAT that forgets a
// flow. `freeze` makes every connection open at that moment go silent in
// both directions without closing it, as such a path does; connections
// opened later are relayed as usual. Bytes pass unchanged, TLS included, so
// the client sees the server's own certificate.
class PassThrough {
public:
    explicit PassThrough(std::uint16_t server_port);
    // Closes every connection, frozen ones included.
    ~PassThrough();
    PassThrough(PassThrough const&) = delete;
    PassThrough& operator=(PassThrough const&) = delete;

    std::uint16_t port() const { return m_port; }

    // Once it returns, no further byte crosses a connection open now.
    void freeze();

    // Connections accepted since the start.
    std::size_t connections() const;

private:
    struct Link {
        int client;
        int server;
        bool frozen;
    };

    void run();
    void accept_one();
    bool relay(int from, int to);
    void close_link(std::size_t index);

    std::uint16_t m_server_port;
    std::uint16_t m_port { 0 };
    int m_listener { -1 };
    int m_wake[2] { -1, -1 };
    mutable std::mutex m_mutex;
    std::vector<Link> m_links;
    std::size_t m_accepted { 0 };
    bool m_stopping { false };
    std::jthread m_thread;
};

}
