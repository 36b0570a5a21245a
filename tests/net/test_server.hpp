// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include "temp_dir.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvale::test {

// A throwaway test authority and the Node.js HTTPS servers of
// https-server.mjs, started for the tests of one process: `port` and
// `rogue_port` speak HTTP/1.1 alone, `http2_port` offers HTTP/2 as well,
// `mute_port` speaks HTTP/2 alone and leaves a connection mute after its
// TLS handshake when /mute-next asked for that.
class TestHttpsServer {
public:
    TestHttpsServer();
    ~TestHttpsServer();
    TestHttpsServer(TestHttpsServer const&) = delete;
    TestHttpsServer& operator=(TestHttpsServer const&) = delete;

    std::uint16_t port() const { return m_port; }
    std::uint16_t rogue_port() const { return m_rogue_port; }
    std::uint16_t http2_port() const { return m_http2_port; }
    std::uint16_t mute_port() const { return m_mute_port; }
    // Text of a file that make-ca.sh wrote (ca.pem, rogue-ca.pem, …).
    std::string pem(std::string const& name) const;
    std::filesystem::path const& tls_dir() const { return m_dir.path(); }

private:
    TempDir m_dir;
    pid_t m_pid { -1 };
    int m_stdin { -1 };
    std::uint16_t m_port { 0 };
    std::uint16_t m_rogue_port { 0 };
    std::uint16_t m_http2_port { 0 };
    std::uint16_t m_mute_port { 0 };
};

// A loopback TCP listener that never accepts: the kernel completes the TCP
// handshake, but no TLS answer ever comes.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(SilentListener const&) = delete;
    SilentListener& operator=(SilentListener const&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_socket { -1 };
    std::uint16_t m_port { 0 };
};

}
