// SPDX-License-Identifier: MIT
#pragma once

#include "net/http_client.hpp"
#include "temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace quorvale::test {

// The fake chat server (tests/server), started on a loopback port (a free
// one unless given) for one test process and stopped with it. Its control
// API scripts failures and reports every request that reached it. Its
// certificate comes from the test authority in `pki_dir` (made by
// tests/tls/make-ca.sh).
class ChatServer {
public:
    explicit ChatServer(std::filesystem::path const& pki_dir, std::uint16_t port = 0);
    ~ChatServer();
    ChatServer(ChatServer const&) = delete;
    ChatServer& operator=(ChatServer const&) = delete;

    std::string const& origin() const { return m_origin; }
    // PEM of the authority the server's certificate chains to.
    std::string const& root_certificates() const { return m_roots; }
    // A client of its own (an empty cookie jar) on the process runtime, or
    // on `executor`: the runtime of the test's tasks (see make_test_client).
    net::HttpClient make_client() const;
    net::HttpClient make_client(asio::any_io_executor executor) const;

    // One call of the control API; throws on a transport failure or a
    // status other than 200, since a test cannot go on without it.
    nlohmann::json control(std::string const& method, std::string const& path, nlohmann::json const& body = nullptr) const;

    // Recorded requests of the program, oldest first.
    nlohmann::json requests(std::string const& query = "") const;
    void add_rule(nlohmann::json const& rule) const { control("POST", "/rules", rule); }
    // A device token the server accepts at refresh, for a seeded person.
    std::string issue_device(std::string const& email = "alex@quorvale.example") const;

    // From now on the server presents `name`.pem of the authority folder
    // (e.g. "rogue-server", outside the roots the program trusts), with new
    // session tickets, and every open connection but the control API's own
    // is cut, as if the address led to another server. A reset brings the
    // first certificate back. The control API itself trusts both
    // authorities.
    void present_certificate(std::string const& name) const;
    // From now on new connections are offered HTTP/2 beside HTTP/1.1, or
    // HTTP/1.1 alone, and every open connection but the control API's own
    // is cut. A reset offers HTTP/2 again.
    void offer_http2(bool offered) const;
    // Since the certificate last changed: TLS handshakes that clients broke
    // off, and those completed on connections that carried no control call.
    struct TlsRecord {
        int failures;
        int accepted;
    };
    TlsRecord tls_record() const;

private:
    TempDir m_dir;
    std::filesystem::path m_pki_dir;
    pid_t m_pid { -1 };
    int m_stdin { -1 };
    std::string m_origin;
    std::string m_control_token;
    std::string m_roots;
    net::HttpClient m_control_client;
};

}
