// SPDX-License-Identifier: MIT
#pragma once

#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/notifier.hpp"

#include <chrono>
#include <string>

namespace quorvale::platform::gtk {

// Desktop notifications through libnotify. A notification lives on the
// main context, where the server's signals and the time limit below answer
// it; no thread waits for it.
class GtkNotifier final : public Notifier {
public:
    // Some notification servers never expire a notification (they keep it
    // in a message tray) and so never report back. This long after the
    // display time such a notification counts as expired and is closed, so
    // every pending notification is answered in the end.
    static constexpr std::chrono::milliseconds DEFAULT_EXPIRY_GRACE { 5000 };

    explicit GtkNotifier(GtkEventLoop& loop, std::chrono::milliseconds expiry_grace = DEFAULT_EXPIRY_GRACE)
        : m_loop(loop)
        , m_expiry_grace(expiry_grace)
    {
    }

    void show(Notification const&, NotificationAnswer answer) override;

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
