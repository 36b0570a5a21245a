// SPDX-License-Identifier: MIT
#pragma once

#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/notifier.hpp"

#include <chrono>
#include <string>

namespace quorvale::platform::gtk {

// Desktop notifications through libnotify. The notification lives on the
// main context; the caller's thread only waits for its outcome.
class GtkNotifier final : public Notifier {
public:
    // Some notification servers never expire a notification (they keep it
    // in a message tray) and so never report back. A waiting caller is let
    // go this long after the display time and the notification is closed,
    // so a pending notification cannot hold its thread for ever.
    static constexpr std::chrono::milliseconds DEFAULT_EXPIRY_GRACE { 5000 };

    explicit GtkNotifier(GtkEventLoop& loop, std::chrono::milliseconds expiry_grace = DEFAULT_EXPIRY_GRACE)
        : m_loop(loop)
        , m_expiry_grace(expiry_grace)
    {
    }

    Result<NotificationOutcome> show_and_wait(Notification const&) override;

    // The desktop entry (its file name without ".desktop") named by every
    // notification that names none itself, so the desktop shows the
    // program's icon and groups them under it. Set once at start-up.
    void set_desktop_entry(std::string id) { m_desktop_entry = std::move(id); }

private:
    GtkEventLoop& m_loop;
    std::chrono::milliseconds m_expiry_grace;
    std::string m_desktop_entry;
};

}
