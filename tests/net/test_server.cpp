// SPDX-License-Identifier: MIT
#include "test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

// Provides the peers that network tests connect to: a server run as a child process, and a
// loopback socket that listens but never accepts. The server's constructor runs a setup script to
// its end, starts the child with pipes on its stdin and stdout, and blocks until the child prints
// its ports. Setup failures are thrown as std::runtime_error, and the destructors end the child
// and close the sockets.
extern char** environ;

namespace quorvale::test {

namespace {

// The argv entries point into the caller's strings, which need to live only until posix_spawn
// returns. No PATH search is made, so the first argument must be a path, and the list must not be
// empty. The caller has to reap the returned pid.
pid_t spawn(std::vector<std::string> const& arguments, posix_spawn_file_actions_t const* actions)
{
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

void run(std::vector<std::string> const& arguments)
{
    int status = 0;
    // The exit code means something only after a normal exit, so death by a signal is tested first
    // and counts as failure too.
    if (waitpid(spawn(arguments, nullptr), &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed");
}

std::string read_line(int fd, std::chrono::seconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (!text.ends_with('\n')) {
        // The limit covers the whole line, not each read: with 20 s allowed and 5 s gone, the next
        // poll gets 15000 ms.
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready { .fd = fd, .events = POLLIN };
        // The check for zero or less must come first, since poll takes a negative timeout as
        // waiting forever.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("the test server did not start");
        char buffer[256];
        ssize_t const got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            throw std::runtime_error("the test server ended at start");
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

}

TestHttpsServer::TestHttpsServer()
{
    // Has to finish before the server starts, as both work on the same directory.
    run({ "/bin/bash", QUORVALE_MAKE_CA, tls_dir().string() });

    int to_child[2];
    int from_child[2];
    // Close-on-exec keeps these descriptors out of the child; the dup2 copies made below do not
    // inherit the flag, so the child sees only its stdin and stdout.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    m_pid = spawn({ QUORVALE_NODE, QUORVALE_HTTPS_SERVER, tls_dir().string() }, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    // If the parent kept this write end, a child that died early would never cause end of file,
    // and read_line would sit out its full limit.
    close(from_child[1]);
    m_stdin = to_child[1];

    std::string const line = read_line(from_child[0], std::chrono::seconds(20));
    close(from_child[0]);
    std::smatch ports;
    // The four keys must stand side by side in this order without spaces. Group 0 is the whole
    // match, so the ports start at 1: "port":5001,"roguePort":5002 gives 5001 in ports[1] and 5002
    // in ports[2]. The matches point into line, which must stay alive while they are read.
    if (!std::regex_search(line, ports, std::regex(R"re("port":(\d+),"roguePort":(\d+),"http2Port":(\d+),"mutePort":(\d+))re")))
        throw std::runtime_error("unexpected start line of the test server: " + line);
    m_port = static_cast<std::uint16_t>(std::stoi(ports[1]));
    m_rogue_port = static_cast<std::uint16_t>(std::stoi(ports[2]));
    m_http2_port = static_cast<std::uint16_t>(std::stoi(ports[3]));
    m_mute_port = static_cast<std::uint16_t>(std::stoi(ports[4]));
}

TestHttpsServer::~TestHttpsServer()
{
    // End of file on stdin comes first, then SIGTERM; waitpid blocks until the child is gone and
    // leaves no zombie.
    if (m_stdin >= 0)
        close(m_stdin);
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

// Returns the whole file, or an empty string if it cannot be opened.
std::string TestHttpsServer::pem(std::string const& name) const
{
    std::ifstream file(tls_dir() / name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The kernel completes handshakes for queued connections by itself, so clients connect and then
// hear nothing. Port 0 lets the system choose a free port, which getsockname reads back after
// bind.
SilentListener::SilentListener()
{
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address { .sin_family = AF_INET, .sin_port = 0, .sin_addr = { htonl(INADDR_LOOPBACK) } };
    socklen_t length = sizeof address;
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(m_socket, 16) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_port = ntohs(address.sin_port);
}

SilentListener::~SilentListener()
{
    if (m_socket >= 0)
        close(m_socket);
}

}
