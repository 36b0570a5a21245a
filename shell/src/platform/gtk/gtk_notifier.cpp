// SPDX-License-Identifier: MIT
#include "platform/gtk/gtk_notifier.hpp"

#include "platform/gtk/g_ptr.hpp"

#include <libnotify/notify.h>

#include <memory>
#include <utility>

namespace quorvale::platform::gtk {

namespace {

// One notification from its showing to its end; touched on the main thread
// only, once the work posted there runs.
struct Pending {
    NotificationAnswer answer;   // empty once answered
    // The notification while it is on screen. It holds itself until the
    // server reports it closed or the program takes it down.
    NotifyNotification* shown { nullptr };
    // The time limit for a server that never reports; 0 when not running.
    guint expiry { 0 };
};

using PendingPtr = std::shared_ptr<Pending>;

PendingPtr& pending_of(gpointer data)
{
    return *static_cast<PendingPtr*>(data);
}

gpointer hold_pending(PendingPtr const& pending)
{
    return new PendingPtr(pending);
}

void free_pending(gpointer data)
{
    delete static_cast<PendingPtr*>(data);
}

// Once answered, the notification has done its work: a server that did not
// close it (one that never reports, or one that keeps it after an action)
// has it taken down, and a late answer of the server goes nowhere.
gboolean take_down(gpointer data)
{
    auto& pending = *pending_of(data);
    if (auto const expiry = std::exchange(pending.expiry, 0))
        g_source_remove(expiry);
    if (auto* notification = std::exchange(pending.shown, nullptr)) {
        (void)notify_notification_close(notification, nullptr);
        // Dropping the last reference also disconnects its signals.
        g_object_unref(notification);
    }
    return G_SOURCE_REMOVE;
}

// Hands the first answer on; later ones find nobody to tell.
void settle(PendingPtr const& pending, Result<NotificationOutcome> result)
{
    if (!pending->answer)
        return;
    auto answer = std::exchange(pending->answer, {});
    // Not inside the server's signal, which is still using the notification.
    g_idle_add_full(G_PRIORITY_DEFAULT, take_down, hold_pending(pending), free_pending);
    answer(std::move(result));
}

void on_action(NotifyNotification*, char*, gpointer data)
{
    settle(pending_of(data), NotificationOutcome::Activated);
}

void on_closed(NotifyNotification* notification, gpointer data)
{
    auto const& pending = pending_of(data);
    if (pending->shown == notification) {
        pending->shown = nullptr;
        // Released after the signal has finished with it.
        g_idle_add([](gpointer object) { g_object_unref(object); return G_SOURCE_REMOVE; }, notification);
    }
    // 1 is "expired" in the notification protocol; the user's dismissal and
    // every other reason count as dismissed.
    auto const reason = notify_notification_get_closed_reason(notification);
    settle(pending, reason == 1 ? NotificationOutcome::Expired : NotificationOutcome::Dismissed);
}

gboolean on_expiry(gpointer data)
{
    auto const& pending = pending_of(data);
    pending->expiry = 0; // this source ends with this call
    settle(pending, NotificationOutcome::Expired);
    return G_SOURCE_REMOVE;
}

bool ensure_initialised(std::string const& app_name)
{
    if (notify_is_initted())
        return true;
    auto const* name = !app_name.empty() ? app_name.c_str() : (g_get_application_name() ? g_get_application_name() : "application");
    return notify_init(name);
}

void connect_action(NotifyNotification* notification, char const* id, char const* label, PendingPtr const& pending)
{
    notify_notification_add_action(notification, id, label, on_action, hold_pending(pending), free_pending);
}

void show_on_main(Notification const& request, std::string const& desktop_entry, std::chrono::milliseconds expiry_grace, PendingPtr const& pending)
{
    if (!ensure_initialised(request.app_name)) {
        settle(pending, fail(ErrorKind::Unavailable, "notifications are not available"));
        return;
    }
    // The icon goes as the protocol's app_icon, which every server reads;
    // not every one looks the desktop entry's icon up.
    auto* notification = notify_notification_new(request.title.c_str(), request.body.c_str(), request.icon.empty() ? nullptr : request.icon.c_str());
    if (!request.app_name.empty())
        notify_notification_set_app_name(notification, request.app_name.c_str());
    // The desktop entry names the application the notification belongs to.
    auto const& entry = request.app_id.empty() ? desktop_entry : request.app_id;
    if (!entry.empty())
        notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(entry.c_str()));
    if (request.silent)
        notify_notification_set_hint(notification, "suppress-sound", g_variant_new_boolean(TRUE));
    notify_notification_set_timeout(notification, static_cast<gint>(request.display_time.count()));
    // "default" is the protocol's click on the body, which acts like the button.
    connect_action(notification, "default", request.action_label.c_str(), pending);
    if (!request.action_label.empty())
        connect_action(notification, request.action_id.c_str(), request.action_label.c_str(), pending);
    g_signal_connect_data(notification, "closed", G_CALLBACK(on_closed), hold_pending(pending),
        [](gpointer data, GClosure*) { free_pending(data); }, GConnectFlags(0));
    GErrorPtr error;
    if (!notify_notification_show(notification, error.out())) {
        g_object_unref(notification);
        settle(pending, fail(ErrorKind::Other, error.message("the notification could not be shown")));
        return;
    }
    pending->shown = notification;
    auto const limit = request.display_time + expiry_grace;
    pending->expiry = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), on_expiry, hold_pending(pending), free_pending);
}

}

void GtkNotifier::show(Notification const& request, NotificationAnswer answer)
{
    auto pending = std::make_shared<Pending>();
    pending->answer = std::move(answer);
    // Work the loop drops once it has ended takes the answer with it.
    m_loop.post([pending = std::move(pending), request, entry = m_desktop_entry, grace = m_expiry_grace] {
        show_on_main(request, entry, grace, pending);
    });
}

}
