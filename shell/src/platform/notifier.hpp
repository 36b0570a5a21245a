// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <chrono>
#include <string>

namespace quorvale::platform {

struct Notification {
    std::string app_name;   // where the desktop shows one; empty: the program's name
    std::string app_id;     // the application it is raised for (its desktop entry); may be empty
    std::string title;
    std::string body;
    std::string action_id { "open" };
    std::string action_label;   // empty: no action button, only the body
    std::chrono::milliseconds display_time { 10000 };
};

enum class NotificationOutcome {
    Activated,   // the notification itself or its action
    Dismissed,
    Expired,
};

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows the notification and blocks until the user answers or it expires.
    // Activating the notification's body counts like its one action. A
    // notification the desktop never reports on counts as expired, and is
    // taken down, a little after its display time, so no caller waits for
    // ever. Not for the main thread: it waits (and fails there at once).
    virtual Result<NotificationOutcome> show_and_wait(Notification const&) = 0;
};

}
