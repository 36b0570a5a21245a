// SPDX-License-Identifier: MIT
#include "platform/fake/fake_notifier.hpp"

namespace quorvale::platform::fake {

Result<NotificationOutcome> FakeNotifier::show_and_wait(Notification const& notification)
{
    std::unique_lock lock(m_mutex);
    auto outcome = m_default;
    if (!m_script.empty()) {
        outcome = std::move(m_script.front());
        m_script.pop_front();
    }
    // A notification that fails to show is not on screen and is not recorded.
    if (!outcome)
        return outcome;
    m_shown.push_back(notification);
    ++m_waiting;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_held || m_tickets > 0; });
    if (m_held)
        --m_tickets;
    --m_waiting;
    m_changed.notify_all();
    return outcome;
}

void FakeNotifier::script(Result<NotificationOutcome> outcome)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(outcome));
}

void FakeNotifier::set_default_outcome(Result<NotificationOutcome> outcome)
{
    std::lock_guard lock(m_mutex);
    m_default = std::move(outcome);
}

void FakeNotifier::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
    m_tickets = 0;
}

void FakeNotifier::release_one()
{
    std::lock_guard lock(m_mutex);
    ++m_tickets;
    m_changed.notify_all();
}

void FakeNotifier::release_all()
{
    std::lock_guard lock(m_mutex);
    m_held = false;
    m_tickets = 0;
    m_changed.notify_all();
}

std::vector<Notification> FakeNotifier::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

std::size_t FakeNotifier::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

bool FakeNotifier::wait_for_shown(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_shown.size() >= count; });
}

bool FakeNotifier::wait_for_waiting(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_waiting >= count; });
}

}
