// SPDX-License-Identifier: MIT
#include "platform/fake/fake_event_loop.hpp"

namespace quorvale::platform::fake {

// Keeps posted work in a first-in, first-out queue and runs it on whichever thread calls run(),
// run_pending() or run_until(). One mutex guards the queue, the exit state and the main thread's
// id. Each item is run and destroyed with that mutex released, because it may call post() or
// is_main_thread(), which lock it again. Only run() acts on an exit request; stepping the queue
// leaves the request standing.
FakeEventLoop::FakeEventLoop()
    : m_main_thread(std::this_thread::get_id())
{
}

// The unnamed lock parameter is there to make callers hold m_mutex.
std::optional<std::function<void()>> FakeEventLoop::take(std::unique_lock<std::mutex>&)
{
    if (m_queue.empty())
        return std::nullopt;
    auto work = std::move(m_queue.front());
    m_queue.pop_front();
    return work;
}

int FakeEventLoop::run()
{
    std::unique_lock lock(m_mutex);
    m_main_thread = std::this_thread::get_id();
    for (;;) {
        m_wake.wait(lock, [&] { return m_exit_requested || !m_queue.empty(); });
        // An exit request goes before queued work, which stays in the queue. Clearing the flag
        // lets run() be entered again, while m_exit_code is kept for exit_code().
        if (m_exit_requested) {
            m_exit_requested = false;
            return *m_exit_code;
        }
        auto work = take(lock);
        lock.unlock();
        (*work)();
        work.reset();
        lock.lock();
    }
}

void FakeEventLoop::request_exit(int code)
{
    std::lock_guard lock(m_mutex);
    m_exit_code = code;
    m_exit_requested = true;
    m_wake.notify_all();
}

void FakeEventLoop::post(std::function<void()> work)
{
    std::unique_lock lock(m_mutex);
    if (m_closed) {
        lock.unlock();
        return; // dropped outside the lock: its destructor may post again
    }
    m_queue.push_back(std::move(work));
    m_wake.notify_all();
}

bool FakeEventLoop::is_main_thread() const
{
    std::lock_guard lock(m_mutex);
    return std::this_thread::get_id() == m_main_thread;
}

std::size_t FakeEventLoop::run_pending()
{
    std::size_t count = 0;
    std::unique_lock lock(m_mutex);
    while (auto work = take(lock)) {
        lock.unlock();
        (*work)();
        work.reset();
        ++count;
        lock.lock();
    }
    return count;
}

bool FakeEventLoop::run_until(std::function<bool()> const& done, std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        run_pending();
        if (done())
            return true;
        std::unique_lock lock(m_mutex);
        // Wake at least every few milliseconds: `done` may watch state that
        // other threads change without posting.
        auto const step = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        m_wake.wait_until(lock, step, [&] { return !m_queue.empty(); });
        // Work that is queued at the deadline still gets another round before done() decides.
        if (std::chrono::steady_clock::now() >= deadline && m_queue.empty()) {
            lock.unlock();
            return done();
        }
    }
}

std::optional<int> FakeEventLoop::exit_code() const
{
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

std::size_t FakeEventLoop::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void FakeEventLoop::close()
{
    // Declared outside the locked block, so the dropped work is destroyed after unlocking and its
    // destructors may post again.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_queue);
    }
}

}
