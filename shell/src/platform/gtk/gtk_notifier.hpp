// SPDX-License-Identifier: MIT
#pragma once

#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/notifier.hpp"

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

private:
    GtkEventLoop& m_loop;
};

}
