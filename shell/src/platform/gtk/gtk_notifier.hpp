// SPDX-License-Identifier: MIT
#pragma once

#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/notifier.hpp"

#include <string>

namespace quorvale::platform::gtk {

// Desktop notifications through libnotify. The notification lives on the
// main context; the caller's thread only waits for its outcome.
class GtkNotifier final : public Notifier {
public:
    explicit GtkNotifier(GtkEventLoop& loop)
        : m_loop(loop)
    {
    }

    Result<NotificationOutcome> show_and_wait(Notification const&) override;

    // The desktop entry (its file name without ".desktop") that every later
    // notification names, so the desktop shows the program's icon and groups
    // them under it. Set once at start-up, before any notification.
    void set_desktop_entry(std::string id) { m_desktop_entry = std::move(id); }

private:
    GtkEventLoop& m_loop;
    std::string m_desktop_entry;
};

}
