// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace quorvale::platform {

struct Notification {
    std::string app_name;   // where the desktop shows one; empty: the program's name
    std::string app_id;     // the application it is raised for (its desktop entry); may be empty
    std::string icon;       // a themed icon name; empty: none
    bool silent { false };  // asks the desktop to play no sound for it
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

// Gets the first answer of one notification: its outcome, or why it could
// not be shown.
using NotificationAnswer = std::function<void(Result<NotificationOutcome>)>;

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows the notification and returns at once: no thread waits while it
    // is up. `answer` is called once, later, on the main thread, with the
    // first outcome; later ones go nowhere. Activating the notification's
    // body counts like its one action. A notification the desktop never
    // reports on counts as expired, and is taken down, a little after its
    // display time, so every answer comes. Only when the event loop ends
    // first is `answer` dropped uncalled, with everything it holds. Safe from
    // any thread.
    virtual void show(Notification const&, NotificationAnswer answer) = 0;
};

}
