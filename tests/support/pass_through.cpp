// SPDX-License-Identifier: MIT
#include "pass_through.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace quorvale::test {

namespace {

// Takes the port in host byte order; with port 0, as the constructor passes it, `bind` picks a
// free one.
sockaddr_in loopback(std::uint16_t port)
{
    return { .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = { htonl(INADDR_LOOPBACK) }, .sin_zero = {} };
}

// `send` may take only part of the data: if it accepts 10000 of 16384 bytes, the next turn offers
// the remaining 6384. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
// that would end the test process.
bool send_all(int fd, char const* data, std::size_t length)
{
    while (length > 0) {
        ssize_t const sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

}

PassThrough::PassThrough(std::uint16_t server_port)
    : m_server_port(server_port)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback(0);
    socklen_t length = sizeof address;
    // The order matters: `getsockname` can report the port the system chose only after `bind`, and
    // it overwrites `address` with it.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(m_listener, 64) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_port = ntohs(address.sin_port);
    // Started last, since `run` uses the listener and the wake pipe straight away.
    m_thread = std::jthread([this] { run(); });
}

// The flag is set before the wake byte is written, so the relay thread sees it when it wakes. Only
// after the join are the descriptors closed, and `m_links` can then be read without the lock.
PassThrough::~PassThrough()
{
    {
        std::lock_guard const lock(m_mutex);
        m_stopping = true;
    }
    char const wake = 0;
    (void)!write(m_wake[1], &wake, 1);
    m_thread.join();
    for (auto const& link : m_links) {
        close(link.client);
        close(link.server);
    }
    close(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
}

void PassThrough::freeze()
{
    // The relay thread forwards under the lock, so no chunk is half way
    // across once this returns.
    std::lock_guard const lock(m_mutex);
    for (auto& link : m_links)
        link.frozen = true;
    // A poll already under way still watches the old descriptors; the byte makes `run` start a new
    // round, in which the frozen ones are left out.
    char const wake = 0;
    (void)!write(m_wake[1], &wake, 1);
}

// A running total: closed links still count, while a client whose onward connection to the server
// failed never did.
std::size_t PassThrough::connections() const
{
    std::lock_guard const lock(m_mutex);
    return m_accepted;
}

void PassThrough::run()
{
    for (;;) {
        // Rebuilt each round with a fixed layout: entry 0 is the wake pipe, entry 1 the listener,
        // and link `i` has its client at 2 + 2i and its server at 3 + 2i.
        std::vector<pollfd> watched { { .fd = m_wake[0], .events = POLLIN, .revents = 0 }, { .fd = m_listener, .events = POLLIN, .revents = 0 } };
        {
            std::lock_guard const lock(m_mutex);
            if (m_stopping)
                return;
            for (auto const& link : m_links) {
                // A frozen link is not even watched (poll skips a negative
                // descriptor, also for hang-ups and errors): its bytes stay
                // where they are, and its sockets stay open.
                watched.push_back({ .fd = link.frozen ? -1 : link.client, .events = POLLIN, .revents = 0 });
                watched.push_back({ .fd = link.frozen ? -1 : link.server, .events = POLLIN, .revents = 0 });
            }
        }
        // The lock is not held here, so `freeze` and `connections` can get in while the thread
        // sleeps without a time limit.
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;
        // Unread wake bytes would make every later poll return at once.
        if (watched[0].revents) {
            char drained[64];
            (void)!read(m_wake[0], drained, sizeof drained);
        }
        std::lock_guard const lock(m_mutex);
        if (m_stopping)
            return;
        if (watched[1].revents & POLLIN)
            accept_one();
        // The links watched are the first ones of the list, since new ones
        // only come at its end; going from the back, taking one out leaves
        // the places of those still to be handled as they were.
        std::size_t const count = (watched.size() - 2) / 2;
        // With two links watched there are 6 entries, so `count` is (6 - 2) / 2 = 2 and `i` runs
        // 1, 0. A link just accepted sits at index 2 and waits for the next round.
        for (std::size_t i = count; i-- > 0;) {
            auto const& link = m_links[i];
            // `freeze` may have run between the poll and taking the lock, so bytes reported as
            // ready must still be left alone.
            if (link.frozen)
                continue;
            bool open = true;
            // Any event counts, hang-ups and errors too: the `recv` in `relay` then tells whether
            // the link has ended.
            if (watched[2 + 2 * i].revents)
                open = relay(link.client, link.server);
            if (open && watched[3 + 2 * i].revents)
                open = relay(link.server, link.client);
            if (!open)
                close_link(i);
        }
    }
}

// Called with `m_mutex` held, as it changes `m_links` and `m_accepted`.
void PassThrough::accept_one()
{
    int const client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    int const server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto const address = loopback(m_server_port);
    // When the server cannot be reached, the client sees its connection accepted and then closed.
    if (server < 0 || connect(server, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) {
        close(client);
        if (server >= 0)
            close(server);
        return;
    }
    ++m_accepted;
    m_links.push_back({ .client = client, .server = server, .frozen = false });
}

// Moves at most one buffer per call; the rest is reported by the next poll. False means the link
// is finished, and the caller then closes both sides.
bool PassThrough::relay(int from, int to)
{
    std::array<char, 16384> buffer;
    ssize_t const got = recv(from, buffer.data(), buffer.size(), MSG_DONTWAIT);
    // Nothing to read after all is no reason to close the link.
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;
    if (got == 0)
        return false;
    return send_all(to, buffer.data(), static_cast<std::size_t>(got));
}

void PassThrough::close_link(std::size_t index)
{
    close(m_links[index].client);
    close(m_links[index].server);
    // Later links move down one place, so references and indices from `index` on are stale
    // afterwards.
    m_links.erase(m_links.begin() + static_cast<std::ptrdiff_t>(index));
}

}
