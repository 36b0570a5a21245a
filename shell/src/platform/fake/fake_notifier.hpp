// SPDX-License-Identifier: MIT
#pragma once

#include "platform/event_loop.hpp"
#include "platform/notifier.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace quorvale::platform::fake {

// Records every notification and answers each from a script of outcomes
// (once it runs out, as dismissed), through the event loop as the desktop
// does. While held, the notifications shown stay pending, unanswered, until
// the test releases them, which shows what happens with notifications
// pending.
class FakeNotifier final : public Notifier {
public:
    explicit FakeNotifier(EventLoop& loop)
        : m_loop(loop)
    {
    }

    void show(Notification const&, NotificationAnswer answer) override;

    // Outcomes for the next notifications, in order; an error makes that one
    // fail to show (answered at once, held or not).
    void script(Result<NotificationOutcome> outcome);

    void hold();
    // Answers the oldest pending notification, or the next one shown.
    void release_one();
    // Stops holding and answers every pending notification.
    void release_all();

    std::vector<Notification> shown() const;
    // Notifications shown and not answered yet.
    std::size_t pending() const;
    // Waits until at least `count` notifications have been shown.
    bool wait_for_shown(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool wait_for_pending(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    struct Pending {
        Result<NotificationOutcome> outcome;
        NotificationAnswer answer;
    };
    void deliver(std::vector<Pending> answered);

    EventLoop& m_loop;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Result<NotificationOutcome>> m_script;
    std::vector<Notification> m_shown;
    std::deque<Pending> m_pending;
    bool m_held { false };
    std::size_t m_tickets { 0 };
};

}
