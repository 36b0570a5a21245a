// SPDX-License-Identifier: MIT
#include "platform/fake/fake_notifier.hpp"

#include <utility>

namespace quorvale::platform::fake {

// Records notifications and pairs each with the next scripted outcome, then either posts its
// answer to the event loop or keeps it in m_pending while held. release_one and release_all move
// pending entries out under the mutex, and deliver posts them once it is released. The outcome is
// fixed when the notification is shown, so a script added later does not change one that is
// already pending.
void FakeNotifier::show(Notification const& notification, NotificationAnswer answer)
{
    std::vector<Pending> answered;
    {
        std::lock_guard lock(m_mutex);
        Result<NotificationOutcome> outcome = NotificationOutcome::Dismissed;
        if (!m_script.empty()) {
            outcome = std::move(m_script.front());
            m_script.pop_front();
        }
        // A notification that fails to show is not on screen, is not
        // recorded and waits for nothing.
        if (outcome)
            m_shown.push_back(notification);
        if (!outcome || !m_held) {
            answered.push_back({ std::move(outcome), std::move(answer) });
        } else if (m_tickets > 0) {
            --m_tickets;
            answered.push_back({ std::move(outcome), std::move(answer) });
        } else {
            m_pending.push_back({ std::move(outcome), std::move(answer) });
        }
        m_changed.notify_all();
    }
    deliver(std::move(answered));
}

void FakeNotifier::deliver(std::vector<Pending> answered)
{
    // Outside the lock: the loop may run the answer at once, or drop it, and
    // either may show another notification.
    for (auto& one : answered)
        m_loop.post([one = std::move(one)] { one.answer(one.outcome); });
}

void FakeNotifier::script(Result<NotificationOutcome> outcome)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(outcome));
}

void FakeNotifier::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
    // Drops tickets left over from earlier releases, so a release_one called before hold() lets
    // nothing through.
    m_tickets = 0;
}

void FakeNotifier::release_one()
{
    std::vector<Pending> answered;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.empty()) {
            // With nothing pending, the release is saved as a ticket that lets the next successful
            // show through. A failed one is answered without using it up.
            ++m_tickets;
        } else {
            answered.push_back(std::move(m_pending.front()));
            m_pending.pop_front();
        }
        m_changed.notify_all();
    }
    deliver(std::move(answered));
}

void FakeNotifier::release_all()
{
    std::vector<Pending> answered;
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_tickets = 0;
        for (auto& one : m_pending)
            answered.push_back(std::move(one));
        m_pending.clear();
        m_changed.notify_all();
    }
    deliver(std::move(answered));
}

std::vector<Notification> FakeNotifier::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

// An answer counts as given once it is posted, even if the loop has not run it yet.
std::size_t FakeNotifier::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

// Blocks without running the loop, so a notification shown by work queued for this same thread
// would not arrive in time.
bool FakeNotifier::wait_for_shown(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_shown.size() >= count; });
}

// Pending entries can be released again, so this may miss a count that was reached only briefly.
bool FakeNotifier::wait_for_pending(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_pending.size() >= count; });
}

}
