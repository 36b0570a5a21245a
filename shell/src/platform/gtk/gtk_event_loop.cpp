// SPDX-License-Identifier: MIT
#include "platform/gtk/gtk_event_loop.hpp"

namespace quorvale::platform::gtk {

GtkEventLoop::GtkEventLoop()
    : m_loop(g_main_loop_new(nullptr, FALSE))
    , m_queue(std::make_shared<Queue>())
{
    m_queue->main_thread = std::this_thread::get_id();
}

GtkEventLoop::~GtkEventLoop()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->ended = true;
        dropped.swap(m_queue->work);
    }
    g_main_loop_unref(m_loop);
}

void GtkEventLoop::adopt_current_thread()
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->main_thread = std::this_thread::get_id();
}

int GtkEventLoop::run()
{
    bool exit_pending;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->ended = false;
        m_queue->running = true;
        exit_pending = m_queue->exit_code.has_value();
    }
    // An exit requested before the loop ran ends it at once.
    if (!exit_pending)
        g_main_loop_run(m_loop);
    std::deque<std::function<void()>> dropped;
    int code;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->running = false;
        m_queue->ended = true;
        dropped.swap(m_queue->work);
        code = m_queue->exit_code.value_or(0);
        m_queue->exit_code.reset();
    }
    // Dropping breaks the promise of any call_on_main still waiting.
    dropped.clear();
    return code;
}

void GtkEventLoop::request_exit(int code)
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->exit_code = code;
    }
    // Thread-safe in GLib; wakes the context if it is blocked in poll.
    g_main_loop_quit(m_loop);
}

void GtkEventLoop::post(std::function<void()> work)
{
    std::unique_lock lock(m_queue->mutex);
    if (m_queue->ended) {
        lock.unlock();
        return; // dropped outside the lock: its destructor may post again
    }
    m_queue->work.push_back(std::move(work));
    if (!m_queue->dispatch_scheduled) {
        m_queue->dispatch_scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &GtkEventLoop::dispatch, new std::shared_ptr<Queue>(m_queue),
            [](gpointer queue) { delete static_cast<std::shared_ptr<Queue>*>(queue); });
    }
}

gboolean GtkEventLoop::dispatch(gpointer data)
{
    auto& queue = **static_cast<std::shared_ptr<Queue>*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue.mutex);
        queue.dispatch_scheduled = false;
        batch.swap(queue.work);
    }
    // Work posted by this batch goes into the next one, so a task that
    // reposts itself cannot starve window events.
    for (auto& work : batch)
        work();
    return G_SOURCE_REMOVE;
}

bool GtkEventLoop::is_main_thread() const
{
    std::lock_guard lock(m_queue->mutex);
    return std::this_thread::get_id() == m_queue->main_thread;
}

bool GtkEventLoop::running() const
{
    std::lock_guard lock(m_queue->mutex);
    return m_queue->running;
}

}
