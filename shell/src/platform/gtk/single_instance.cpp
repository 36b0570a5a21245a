// SPDX-License-Identifier: MIT
#include "platform/gtk/single_instance.hpp"

#include "platform/gtk/g_ptr.hpp"
#include "platform/unique_fd.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvale::platform::gtk {

namespace {

// Lets one process per user and application id be the primary and passes the arguments of later
// launches to it. A launch enters at claim, which either sends its arguments through hand_over or
// binds the socket itself and gives it to listen_on. From then on on_run serves each connection on
// a worker thread: it reads the arguments, has the main thread deliver them, and only then answers
// with ACK. Both ends must agree on that exchange: NUL-terminated arguments, end of stream,
// acknowledgement. With a socket file, the lock decides who may replace it, so it is held until
// the destructor has removed the file.
constexpr std::size_t MAX_HANDOVER = 64 * 1024;
// Limits each single wait in wait_fd, not the whole exchange; the time starts anew after a signal
// and for each further piece of data.
constexpr int IO_TIMEOUT_MS = 10000;
char const ACK[] = "ok\n";

// This strerror_r returns a pointer that need not point into buffer, so the result is taken from
// the return value and copied into the string before buffer goes away.
std::string errno_text(int error)
{
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

struct Address {
    sockaddr_un addr {};
    socklen_t length { 0 };
};

Result<Address> address_for(std::string const& path, bool abstract)
{
    Address address;
    address.addr.sun_family = AF_UNIX;
    auto const offset = abstract ? 1u : 0u;
    // sun_path holds 108 bytes on Linux. A path needs one of them for its terminator, so 107
    // characters fit; an abstract name needs one for its leading NUL and is held to 106.
    if (path.size() + offset >= sizeof address.addr.sun_path)
        return fail(ErrorKind::TooLong, "instance socket path too long: " + path);
    std::memcpy(address.addr.sun_path + offset, path.data(), path.size());
    // A path counts its terminator, but an abstract name must end at its last character, because
    // every counted byte is part of the name. A 20-character abstract name gives 2 + 1 + 20 = 23
    // on Linux.
    address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return address;
}

bool same_user(int fd)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

bool wait_fd(int fd, short events)
{
    pollfd p { fd, events, 0 };
    for (;;) {
        auto const ready = poll(&p, 1, IO_TIMEOUT_MS);
        if (ready < 0 && errno == EINTR)
            continue;
        // Also true for a hang-up or an error, which poll reports unasked; the send or recv that
        // follows then tells them apart.
        return ready > 0;
    }
}

// A later launch: hand the arguments over and wait for the acknowledgement.
// Fails with Unavailable, and only then, when nobody listens at `address`.
Result<> hand_over(Address const& address, std::vector<std::string> const& args)
{
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return fail(ErrorKind::Other, "socket: " + errno_text(errno));
    if (connect(fd.get(), reinterpret_cast<sockaddr const*>(&address.addr), address.length) != 0)
        return fail(ErrorKind::Unavailable, "no running instance: " + errno_text(errno));
    // Checked before anything is sent, so the arguments never reach a socket that another user has
    // bound under this name.
    if (!same_user(fd.get()))
        return fail(ErrorKind::Other, "the instance socket belongs to another user");
    std::string message;
    for (auto const& arg : args) {
        message += arg;
        message += '\0';
    }
    std::size_t sent = 0;
    while (sent < message.size()) {
        if (!wait_fd(fd.get(), POLLOUT))
            return fail(ErrorKind::Timeout, "the running instance did not take the hand-over");
        // MSG_NOSIGNAL turns a peer that has closed into an EPIPE error here; without it SIGPIPE
        // would by default end the process.
        auto const n = send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(ErrorKind::Other, "sending to the running instance failed: " + errno_text(errno));
        sent += static_cast<std::size_t>(n);
    }
    // The end of stream is what tells on_run that the arguments are complete. Without it both
    // sides would wait until the timeout.
    shutdown(fd.get(), SHUT_WR);
    std::string answer;
    char buffer[16];
    while (answer.size() < sizeof ACK - 1) {
        if (!wait_fd(fd.get(), POLLIN))
            return fail(ErrorKind::Timeout, "the running instance did not answer");
        auto const n = recv(fd.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (answer != ACK)
        return fail(ErrorKind::Other, "the running instance refused the hand-over");
    return {};
}

}

SingleInstance::~SingleInstance()
{
    if (m_service) {
        g_socket_service_stop(m_service);
        g_socket_listener_close(G_SOCKET_LISTENER(m_service));
        g_signal_handlers_disconnect_by_data(m_service, this);
        g_object_unref(m_service);
    }
    // Must come before the lock is closed: once the lock is free, another launch may bind its own
    // socket at this path, and this would delete it.
    if (!m_socket_path.empty())
        unlink(m_socket_path.c_str());
    if (m_lock_fd >= 0)
        ::close(m_lock_fd);
}

Result<InstanceRole> SingleInstance::claim(SingleInstanceSpec spec, std::vector<std::string> const& args)
{
    if (m_service)
        return fail(ErrorKind::Invalid, "the single instance is already claimed");
    if (spec.app_id.empty() || spec.app_id.find('/') != std::string::npos || spec.app_id.starts_with("."))
        return fail(ErrorKind::Invalid, "invalid application id for the instance socket");

    char const* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    // The folder must belong to this user; otherwise the abstract name is used, which carries the
    // user id because all users share that namespace.
    bool const use_path = runtime_dir && *runtime_dir && stat(runtime_dir, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
    std::string const name = use_path ? std::string(runtime_dir) + "/" + spec.app_id + ".instance"
                                      : spec.app_id + ".instance." + std::to_string(getuid());
    auto address = address_for(name, !use_path);
    if (!address)
        return std::unexpected(address.error());

    // Hands this launch to a running instance; none when nobody listens.
    auto const try_hand_over = [&]() -> std::optional<Result<InstanceRole>> {
        auto handed = hand_over(*address, args);
        if (!handed && handed.error().kind == ErrorKind::Unavailable)
            return std::nullopt;
        // A listener that answers wrongly or too late ends the claim. Another round could deliver
        // the same arguments twice.
        if (!handed)
            return std::unexpected(std::move(handed.error()));
        return InstanceRole::HandedOver;
    };

    // A few rounds cover the race of two launches at the same moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Lives for one round only: every continue or failure closes it and gives up the lock.
        // Success alone moves it into m_lock_fd.
        UniqueFd lock;
        if (use_path) {
            lock.reset(open((name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            if (lock.get() < 0)
                return fail(ErrorKind::Other, "cannot open the instance lock: " + errno_text(errno));
            if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK)
                    return fail(ErrorKind::Other, "cannot lock the instance lock: " + errno_text(errno));
                // Someone runs: hand over (it may still be starting to listen).
                if (auto handed = try_hand_over())
                    return *handed;
                // The holder of the lock is not listening yet. Fifty rounds of 100 ms give it
                // about five seconds.
                g_usleep(100 * 1000);
                continue;
            }
            // We hold the lock, so whatever socket file is there is stale.
            unlink(name.c_str());
        } else if (auto handed = try_hand_over()) {
            return *handed;
        }

        UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (listener.get() < 0)
            return fail(ErrorKind::Other, "socket: " + errno_text(errno));
        // On Linux, bind creates the socket file with the mode of the socket itself less the
        // umask, so the file is closed to others from the start.
        if (use_path)
            fchmod(listener.get(), 0600);
        if (bind(listener.get(), reinterpret_cast<sockaddr const*>(&address->addr), address->length) != 0) {
            if (errno == EADDRINUSE && !use_path)
                continue; // another launch won the abstract name meanwhile
            return fail(ErrorKind::Other, "cannot bind the instance socket: " + errno_text(errno));
        }
        if (use_path)
            chmod(name.c_str(), 0600);
        if (::listen(listener.get(), 8) != 0)
            return fail(ErrorKind::Other, "cannot listen on the instance socket: " + errno_text(errno));
        // Stored before listening starts, because a worker thread may lead to the callback as soon
        // as the service has the socket.
        m_spec = std::move(spec);
        if (auto listening = listen_on(listener.release()); !listening)
            return std::unexpected(listening.error());
        if (use_path) {
            // Set only for the primary, so a launch that handed over never removes the running
            // instance's socket file.
            m_socket_path = name;
            m_lock_fd = lock.release();
        }
        return InstanceRole::Primary;
    }
    return fail(ErrorKind::Unavailable, "could not claim or reach the running instance");
}

// Takes ownership of fd in every case: it closes fd itself when no GSocket can be made, and after
// that the GSocket closes it.
Result<> SingleInstance::listen_on(int fd)
{
    GErrorPtr error;
    auto* socket = g_socket_new_from_fd(fd, error.out());
    if (!socket) {
        ::close(fd);
        return fail(ErrorKind::Other, error.message("cannot use the instance socket"));
    }
    // Each hand-over is read on a thread of its own, so a slow peer never
    // stalls the main thread; only the callback itself runs there.
    m_service = g_threaded_socket_service_new(4);
    g_signal_connect(m_service, "run", G_CALLBACK(on_run), this);
    GErrorPtr add_error;
    auto const added = g_socket_listener_add_socket(G_SOCKET_LISTENER(m_service), socket, nullptr, add_error.out());
    // The listener holds its own reference once the socket is added; if adding failed, this drops
    // the last one and closes the descriptor.
    g_object_unref(socket);
    if (!added)
        return fail(ErrorKind::Other, add_error.message("cannot listen on the instance socket"));
    g_socket_service_start(m_service);
    return {};
}

// Returns TRUE on every path, which marks the connection as handled. Leaving early sends no
// acknowledgement, so hand_over at the other end reports a failure.
gboolean SingleInstance::on_run(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data)
{
    auto* self = static_cast<SingleInstance*>(data);
    auto* socket = g_socket_connection_get_socket(connection);
    int const fd = g_socket_get_fd(socket);
    if (!same_user(fd))
        return TRUE;

    std::string message;
    char buffer[4096];
    for (;;) {
        if (!wait_fd(fd, POLLIN))
            return TRUE;
        auto const n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return TRUE;
        if (n == 0)
            break;
        message.append(buffer, static_cast<std::size_t>(n));
        // Tested after each piece, so message holds at most 4096 bytes beyond the limit; exactly
        // 64 KiB still passes.
        if (message.size() > MAX_HANDOVER)
            return TRUE;
    }
    std::vector<std::string> args;
    for (std::size_t start = 0; start < message.size();) {
        // Each argument ends in a NUL, so empty ones survive: "a\0\0b\0" gives "a", "" and "b". No
        // bytes at all give an empty list, which is still delivered.
        auto const end = message.find('\0', start);
        if (end == std::string::npos)
            return TRUE; // not what a launch of ours sends
        args.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    try {
        // The lambda refers to args on this stack, so this relies on call_on_main not returning
        // while the lambda can still run.
        self->m_loop.call_on_main([self, &args] {
            if (self->m_spec.on_second_instance)
                self->m_spec.on_second_instance(args);
        });
    } catch (std::future_error const&) {
        return TRUE; // quitting: no acknowledgement
    }
    std::size_t sent = 0;
    while (sent < sizeof ACK - 1 && wait_fd(fd, POLLOUT)) {
        auto const n = send(fd, ACK + sent, sizeof ACK - 1 - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    return TRUE;
}

}
