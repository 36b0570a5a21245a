// SPDX-License-Identifier: MIT
#include "net/transfer_loop.hpp"

#include "net/http_transfer.hpp"
#include "platform/trace/leg_trace.hpp"

#include <asio/defer.hpp>
#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvale::net {

using namespace std::chrono_literals;

namespace {

// libcurl's own cap on the calls that share one HTTP/2 connection, 100 by
// default: past it every further call opened a connection of its own (a
// burst of 500 made 400 TLS handshakes). Only the server's limit counts, from
// its SETTINGS; past that one libcurl does the same.
constexpr long MAX_STREAMS_PER_CONNECTION = std::numeric_limits<std::int32_t>::max();

// How many of libcurl's immediate timeouts run one after another before the
// next one waits for its turn behind the sockets' events.
constexpr int MAX_TIMEOUT_RUNS_IN_A_ROW = 16;

}

// One socket that libcurl asked to have watched. libcurl owns and closes
// the descriptor; the loop only borrows it, and lets go of it (without
// closing it) when libcurl says it no longer needs it.
struct TransferLoop::Socket {
    explicit Socket(asio::strand<asio::any_io_executor> const& strand, curl_socket_t fd_)
        : descriptor(strand)
        , fd(fd_)
    {
    }

    asio::posix::stream_descriptor descriptor;
    curl_socket_t fd;
    int wanted { 0 };
    bool reading { false };
    bool writing { false };
    bool gone { false };
};

Result<std::shared_ptr<TransferLoop>> TransferLoop::create(asio::any_io_executor executor)
{
    auto share = CurlShare::create();
    if (!share)
        return std::unexpected(std::move(share.error()));
    CURLM* const multi = curl_multi_init();
    if (!multi)
        return fail(ErrorKind::Other, "cannot create the transfer loop");
    std::shared_ptr<TransferLoop> loop(new TransferLoop(std::move(executor), multi, std::move(*share)));
    bool const configured
        = curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, on_socket) == CURLM_OK
        && curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, loop.get()) == CURLM_OK
        && curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, on_timer) == CURLM_OK
        && curl_multi_setopt(multi, CURLMOPT_TIMERDATA, loop.get()) == CURLM_OK
        && curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX) == CURLM_OK
        && curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, MAX_STREAMS_PER_CONNECTION) == CURLM_OK;
    if (!configured)
        return fail(ErrorKind::Other, "cannot configure the transfer loop");
    return loop;
}

TransferLoop::TransferLoop(asio::any_io_executor executor, CURLM* multi, CurlShare share)
    : m_strand(asio::make_strand(std::move(executor)))
    , m_timer(m_strand)
    , m_tick(m_strand)
    , m_limits(m_strand)
    , m_multi(multi)
    , m_share(std::move(share))
{
}

TransferLoop::~TransferLoop()
{
    // libcurl may still report sockets as it closes its connections here;
    // the map is alive for that.
    curl_multi_cleanup(m_multi);
    for (auto& [fd, socket] : m_sockets) {
        socket->gone = true;
        socket->descriptor.release();
    }
}

void TransferLoop::start(Transfer& transfer, Completion done)
{
    // Never run inline: libcurl refuses a new handle from inside its own
    // callbacks, where a stream handler might start another call. Deferred,
    // not posted: the call goes on in the worker that started it, once that
    // one is done, instead of waiting for another worker to wake up.
    asio::defer(m_strand, [self = shared_from_this(), &transfer, done = std::move(done)]() mutable {
        if (self->m_closed) {
            done(CURLE_FAILED_INIT);
            return;
        }
        CURL* const easy = transfer.handle();
        auto const now = Clock::now();
        auto const connect_by = now + transfer.connect_limit();
        std::optional<Clock::time_point> end_by;
        if (transfer.time_limit().count() > 0)
            end_by = now + transfer.time_limit();
        self->m_running.emplace(easy, Running { &transfer, std::move(done), connect_by, end_by });
        if (curl_multi_add_handle(self->m_multi, easy) != CURLM_OK) {
            auto running = self->m_running.extract(easy);
            running.mapped().done(CURLE_FAILED_INIT);
            return;
        }
        trace::note(trace::Leg::TransferAdded, &transfer);
        self->keep_connections_for(self->m_running.size());
        // The connect limit is never later than the call's own.
        self->watch_limits(connect_by);
        if (transfer.polls())
            self->arm_tick();
        self->run_due_timeouts();
    });
}

void TransferLoop::watch_limits(Clock::time_point deadline)
{
    if (m_closed || (m_limits_at && *m_limits_at <= deadline))
        return;
    m_limits_at = deadline;
    m_limits.expires_at(deadline);
    m_limits.async_wait([weak = weak_from_this()](std::error_code const& error) {
        auto const self = weak.lock();
        if (error || !self || self->m_closed)
            return;
        self->m_limits_at.reset();
        self->end_late_transfers();
    });
}

void TransferLoop::end_late_transfers()
{
    // A call that waits for another call's connection to learn whether it
    // can share it sits in libcurl's queue, where neither its connect
    // time-out nor its own limit runs: behind a connection that never
    // comes, the calls would fail one connect time-out after another. Each
    // ends here at its own limit instead, as it would had it connected on
    // its own. Every call's own limit is kept here too (end_at_limit).
    auto const now = Clock::now();
    std::vector<CURL*> late_connects;
    std::vector<CURL*> late_calls;
    std::optional<Clock::time_point> next;
    auto const consider = [&](Clock::time_point deadline) {
        if (!next || deadline < *next)
            next = deadline;
    };
    for (auto const& [easy, entry] : m_running) {
        bool const connected = entry.transfer->connected();
        if (!connected && entry.connect_by <= now) {
            late_connects.push_back(easy);
        } else if (entry.end_by && *entry.end_by <= now) {
            late_calls.push_back(easy);
        } else {
            if (!connected)
                consider(entry.connect_by);
            if (entry.end_by)
                consider(*entry.end_by);
        }
    }
    for (CURL* const easy : late_connects)
        complete(easy, CURLE_OPERATION_TIMEDOUT);
    for (CURL* const easy : late_calls)
        end_at_limit(easy);
    if (next)
        watch_limits(*next);
    run_due_timeouts();
}

void TransferLoop::end_at_limit(CURL* easy)
{
    auto const found = m_running.find(easy);
    // Ended already, with another call on its connection.
    if (found == m_running.end())
        return;
    Transfer& transfer = *found->second.transfer;
    auto const connection = transfer.heard_back() ? std::nullopt : transfer.connection();
    if (!connection) {
        complete(easy, CURLE_OPERATION_TIMEDOUT);
        return;
    }
    // A call that sent its request and heard nothing back in all its time
    // leaves a connection that carries no bytes any more: a path gone
    // silent, a server that never sent its SETTINGS or stopped reading. On
    // HTTP/2 libcurl would keep it for every later call and stream, each
    // failing at its limit until the kernel gives the socket up. Every call
    // on it ends now, so that nothing is left to keep it, and it is closed
    // instead of going back to the pool: the next call opens a fresh one.
    std::vector<CURL*> sharing;
    for (auto const& [other, entry] : m_running) {
        if (other != easy && entry.transfer->connection() == connection)
            sharing.push_back(other);
    }
    transfer.retire_connection();
    for (CURL* const other : sharing)
        m_running.at(other).transfer->retire_connection();
    // All leave the multi handle in this one turn of the strand, before any
    // new call can be placed on the connection.
    complete(easy, CURLE_OPERATION_TIMEDOUT);
    for (CURL* const other : sharing)
        complete(other, CURLE_RECV_ERROR);
}

void TransferLoop::keep_connections_for(std::size_t transfers)
{
    // libcurl keeps four connections for each transfer it runs at the moment
    // and closes the oldest idle one beyond that. While a burst's answers
    // wait for the page, the transfers running drop to a few, so that closed
    // most of the connections the burst had opened, and the next burst paid a
    // TLS handshake for each again. The pool is sized after the most
    // transfers that ran at once instead; the server still closes the
    // connections that stay idle.
    if (transfers <= m_most_running)
        return;
    m_most_running = transfers;
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, static_cast<long>(4 * transfers));
}

void TransferLoop::close()
{
    asio::post(m_strand, [self = shared_from_this()] { self->shut_down(); });
}

void TransferLoop::shut_down()
{
    if (m_closed)
        return;
    m_closed = true;
    m_timer.cancel();
    m_tick.cancel();
    m_limits.cancel();
    // Handles leave the multi handle before their owners can go with the
    // dropped completions.
    auto running = std::move(m_running);
    m_running.clear();
    for (auto& [easy, entry] : running)
        curl_multi_remove_handle(m_multi, easy);
    for (auto& [fd, socket] : m_sockets) {
        socket->gone = true;
        socket->descriptor.release();
    }
    m_sockets.clear();
}

int TransferLoop::on_socket(CURL*, curl_socket_t fd, int what, void* user, void*)
{
    auto& loop = *static_cast<TransferLoop*>(user);
    if (what == CURL_POLL_REMOVE) {
        loop.forget(fd);
        return 0;
    }
    auto& socket = loop.m_sockets[fd];
    if (!socket) {
        socket = std::make_shared<Socket>(loop.m_strand, fd);
        std::error_code error;
        socket->descriptor.assign(fd, error);
        if (error) {
            loop.m_sockets.erase(fd);
            return -1;
        }
    }
    socket->wanted = what;
    if (!loop.m_closed)
        loop.watch(socket);
    return 0;
}

int TransferLoop::on_timer(CURLM*, long timeout_ms, void* user)
{
    auto& loop = *static_cast<TransferLoop*>(user);
    // Each wish replaces the one before it, a zero one too.
    loop.m_timeout_due = false;
    if (timeout_ms < 0) {
        loop.m_timer.cancel();
        return 0;
    }
    // A new expiry cancels the wait before it. libcurl forbids acting from
    // inside this callback, and it asks for no wait at all from inside its
    // other calls (a new transfer, a socket's event): that comes once the
    // call has returned, on this thread. Through the timer it came only
    // when a worker woke up for it, often another one, and on a busy
    // machine that took milliseconds of every call.
    if (timeout_ms == 0) {
        loop.m_timer.cancel();
        loop.m_timeout_due = true;
        return 0;
    }
    loop.arm_timer(std::chrono::milliseconds(timeout_ms));
    return 0;
}

void TransferLoop::arm_timer(std::chrono::milliseconds wait)
{
    m_timer.expires_after(wait);
    m_timer.async_wait([weak = weak_from_this()](std::error_code const& error) {
        auto const self = weak.lock();
        if (error || !self || self->m_closed)
            return;
        self->act(CURL_SOCKET_TIMEOUT, 0);
    });
}

void TransferLoop::watch(std::shared_ptr<Socket> const& socket)
{
    auto const wait = [this, &socket](asio::posix::descriptor_base::wait_type type, bool Socket::*pending, int event) {
        if ((*socket).*pending)
            return;
        (*socket).*pending = true;
        socket->descriptor.async_wait(type, [self = shared_from_this(), socket, pending, event](std::error_code const& error) {
            (*socket).*pending = false;
            if (error == asio::error::operation_aborted || socket->gone || self->m_closed)
                return;
            self->act(socket->fd, error ? CURL_CSELECT_ERR : event);
            if (!socket->gone && !self->m_closed)
                self->watch(socket);
        });
    };
    if (socket->wanted & CURL_POLL_IN)
        wait(asio::posix::descriptor_base::wait_read, &Socket::reading, CURL_CSELECT_IN);
    if (socket->wanted & CURL_POLL_OUT)
        wait(asio::posix::descriptor_base::wait_write, &Socket::writing, CURL_CSELECT_OUT);
}

void TransferLoop::forget(curl_socket_t fd)
{
    auto const found = m_sockets.find(fd);
    if (found == m_sockets.end())
        return;
    auto const socket = std::move(found->second);
    m_sockets.erase(found);
    socket->gone = true;
    // Cancels its waits and hands the descriptor back without closing it.
    socket->descriptor.release();
}

void TransferLoop::act(curl_socket_t fd, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, fd, events, &running);
    finish_done();
    run_due_timeouts();
}

void TransferLoop::run_due_timeouts()
{
    // Each run may ask for another at once (a transfer that ended lets a
    // waiting one go on). A few in a row at most: past them the rest go
    // through the timer, so that sockets' events get their turn.
    for (int runs = 0; m_timeout_due && !m_closed; ++runs) {
        if (runs == MAX_TIMEOUT_RUNS_IN_A_ROW) {
            m_timeout_due = false;
            arm_timer(0ms);
            return;
        }
        m_timeout_due = false;
        int running = 0;
        curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
        finish_done();
    }
}

void TransferLoop::finish_done()
{
    int left = 0;
    while (CURLMsg* const message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            complete(message->easy_handle, message->data.result);
    }
}

void TransferLoop::complete(CURL* easy, CURLcode result)
{
    auto running = m_running.extract(easy);
    curl_multi_remove_handle(m_multi, easy);
    if (running)
        trace::note(trace::Leg::TransferEnded, running.mapped().transfer);
    if (result != CURLE_OK && running && running.mapped().transfer->connected())
        send_pending_resets();
    if (running)
        running.mapped().done(result);
}

void TransferLoop::send_pending_resets()
{
    // A call that ends early on an HTTP/2 connection leaves its stream to be
    // reset, which libcurl 7.88 queues but sends only with the connection's
    // next outgoing frame. While the other calls on it only read (an event
    // stream), the server would go on writing to the stream that nobody
    // reads. Pausing and resuming a running call sends what is queued on its
    // connection; every connected one is resumed at once.
    for (auto const& [easy, entry] : m_running) {
        if (!entry.transfer->connected())
            continue;
        curl_easy_pause(easy, CURLPAUSE_RECV);
        curl_easy_pause(easy, CURLPAUSE_CONT);
    }
}

void TransferLoop::arm_tick()
{
    if (m_ticking || m_closed)
        return;
    m_ticking = true;
    m_tick.expires_after(1s);
    m_tick.async_wait([self = shared_from_this()](std::error_code const& error) {
        self->m_ticking = false;
        if (!error && !self->m_closed)
            self->tick();
    });
}

void TransferLoop::tick()
{
    std::vector<CURL*> stopped;
    bool polling = false;
    for (auto& [easy, entry] : m_running) {
        if (!entry.transfer->polls())
            continue;
        if (entry.transfer->keep_going())
            polling = true;
        else
            stopped.push_back(easy);
    }
    for (CURL* const easy : stopped)
        complete(easy, CURLE_ABORTED_BY_CALLBACK);
    if (polling)
        arm_tick();
    run_due_timeouts();
}

}
