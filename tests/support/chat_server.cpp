// SPDX-License-Identifier: MIT
#include "chat_server.hpp"

#include "run_coroutine.hpp"
#include "test_client.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the fake chat server as a node child process and drives it over HTTP. The constructor
// starts the child, waits for the port file and takes from it the origin and the control token;
// these two feed control(), which the other server calls build on. Tests get clients from
// make_client(), apart from the one used for control calls. The destructor closes the child's
// standard input, signals it and waits for its end.
extern char** environ;

namespace quorvale::test {

namespace {

// A file that cannot be opened gives an empty string, not an exception; the constructor checks the
// roots for that.
std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

net::HttpClient client_for(std::string const& roots, asio::any_io_executor executor = process_runtime().executor())
{
    auto client = net::HttpClient::create({ .root_certificates = roots }, std::move(executor));
    if (!client)
        throw std::runtime_error("cannot build an HTTP client: " + client.error().message);
    return std::move(*client);
}


}

// The control client reads m_roots, so m_roots must stay declared before it in the class: members
// are initialised in declaration order. It gets both authorities, because present_certificate()
// may switch the server to a certificate outside the first one.
ChatServer::ChatServer(std::filesystem::path const& pki_dir, std::uint16_t port)
    : m_pki_dir(pki_dir)
    , m_roots(read_file(pki_dir / "ca.pem"))
    , m_control_client(client_for(m_roots + read_file(pki_dir / "rogue-ca.pem")))
{
    if (m_roots.empty())
        throw std::runtime_error("no test authority in " + pki_dir.string());
    auto const port_file = m_dir.path() / "server.json";
    std::string const pki = pki_dir.string();
    std::vector<std::string> args {
        "node", QUORVALE_TEST_SERVER_SCRIPT,
        "--cert", pki + "/server.pem",
        "--key", pki + "/server-key.pem",
        "--port", std::to_string(port),
        "--port-file", port_file.string(),
        "--exit-with-stdin",
    };
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The server ends when its standard input closes, so it never outlives
    // a test process that dies.
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads the pipe as its standard input and closes its copy of the write end. If it
    // kept that copy, the pipe would stay open after the test process died and the server would
    // never see the end of input.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int const spawned = posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    m_stdin = fds[1];
    if (spawned != 0)
        throw std::runtime_error("cannot start node");

    // Waits for as long as the server takes to come up or fail: on a loaded
    // machine its start has taken more than 15 seconds. A server that hangs
    // is ended with the test by the test's own time limit.
    while (!std::filesystem::exists(port_file)) {
        int status = 0;
        // WNOHANG makes this a look, not a wait: 0 means the child still runs, its own pid that it
        // has ended.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("the chat server exited at start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto const line = nlohmann::json::parse(read_file(port_file));
    m_origin = line.at("origin").get<std::string>();
    m_control_token = line.at("control").get<std::string>();
}

ChatServer::~ChatServer()
{
    if (m_stdin >= 0)
        close(m_stdin);
    // The check matters: kill with -1 would signal every process this user may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

net::HttpClient ChatServer::make_client() const
{
    return client_for(m_roots);
}

net::HttpClient ChatServer::make_client(asio::any_io_executor executor) const
{
    return client_for(m_roots, std::move(executor));
}

// Blocks until the answer is in. The path goes behind the /__control prefix, so "/rules" becomes
// "/__control/rules" on the server's origin. The answer must be JSON, as parse throws otherwise.
nlohmann::json ChatServer::control(std::string const& method, std::string const& path, nlohmann::json const& body) const
{
    net::HttpRequest request {
        .method = method,
        .url = m_origin + "/__control" + path,
        .headers = { { "x-control-token", m_control_token } },
        .timeout = std::chrono::seconds(10),
    };
    // A null body sends neither content nor a Content-Type.
    if (!body.is_null()) {
        request.headers.push_back({ "Content-Type", "application/json" });
        request.body = body.dump();
    }
    auto answer = run_coroutine(process_runtime().executor(), m_control_client.fetch(request));
    if (!answer)
        throw std::runtime_error("control call " + path + " failed: " + answer.error().message);
    if (answer->status != 200)
        throw std::runtime_error("control call " + path + " answered " + std::to_string(answer->status) + ": " + answer->body);
    return nlohmann::json::parse(answer->body);
}

nlohmann::json ChatServer::requests(std::string const& query) const
{
    // An empty query adds no question mark; "path=/api/logout" asks for
    // /requests?path=/api/logout.
    return control("GET", "/requests" + (query.empty() ? "" : "?" + query)).at("requests");
}

void ChatServer::present_certificate(std::string const& name) const
{
    control("POST", "/certificate", { { "cert", read_file(m_pki_dir / (name + ".pem")) }, { "key", read_file(m_pki_dir / (name + "-key.pem")) } });
}

void ChatServer::offer_http2(bool offered) const
{
    control("POST", "/protocols", { { "http2", offered } });
}

ChatServer::TlsRecord ChatServer::tls_record() const
{
    auto const record = control("GET", "/tls");
    return { .failures = record.at("failures").get<int>(), .accepted = record.at("accepted").get<int>() };
}

std::string ChatServer::issue_device(std::string const& email) const
{
    return control("POST", "/devices", { { "email", email } }).at("device").get<std::string>();
}

}
