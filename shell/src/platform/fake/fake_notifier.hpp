// SPDX-License-Identifier: MIT
#pragma once

#include "platform/notifier.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace quorvale::platform::fake {

// Records every notification and answers each from a script of outcomes
// (then from the default outcome). While held, callers block until the test
// releases them, which shows what happens with notifications pending.
class FakeNotifier final : public Notifier {
public:
    Result<NotificationOutcome> show_and_wait(Notification const&) override;

    // Outcomes for the next calls, in order; an error makes that call fail.
    void script(Result<NotificationOutcome> outcome);
    void set_default_outcome(Result<NotificationOutcome> outcome);

    void hold();
    // Lets one waiting (or the next) caller return.
    void release_one();
    // Stops holding and lets every waiting caller return.
    void release_all();

    std::vector<Notification> shown() const;
    // Callers currently blocked in show_and_wait.
    std::size_t waiting() const;
    // Waits until at least `count` notifications have been shown.
    bool wait_for_shown(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool wait_for_waiting(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Result<NotificationOutcome>> m_script;
    Result<NotificationOutcome> m_default { NotificationOutcome::Dismissed };
    std::vector<Notification> m_shown;
    bool m_held { false };
    std::size_t m_tickets { 0 };
    std::size_t m_waiting { 0 };
};

}
