// SPDX-License-Identifier: MIT
#include "platform/gtk/gtk_notifier.hpp"

#include "platform/gtk/g_ptr.hpp"

#include <libnotify/notify.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvale::platform::gtk {

namespace {

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<NotificationOutcome>> outcome;
    // The notification while it is on screen; touched on the main thread
    // only. It holds itself until the server reports it closed.
    NotifyNotification* shown { nullptr };

    void finish(Result<NotificationOutcome> result)
    {
        std::lock_guard lock(mutex);
        if (!outcome)
            outcome = std::move(result);
        done.notify_all();
    }
};

// Rides with the work posted to the main thread; if the loop drops that
// work unrun, the waiting caller learns it at once.
struct PostedShow {
    std::shared_ptr<Pending> pending;
    bool ran { false };
    ~PostedShow()
    {
        if (!ran)
            pending->finish(fail("the event loop has ended"));
    }
};

std::shared_ptr<Pending>& pending_of(gpointer data)
{
    return *static_cast<std::shared_ptr<Pending>*>(data);
}

void on_action(NotifyNotification*, char*, gpointer data)
{
    pending_of(data)->finish(NotificationOutcome::Activated);
}

void free_pending(gpointer data)
{
    delete static_cast<std::shared_ptr<Pending>*>(data);
}

void on_closed(NotifyNotification* notification, gpointer data)
{
    auto& pending = pending_of(data);
    // 1 is "expired" in the notification protocol; the user's dismissal and
    // every other reason count as dismissed.
    auto const reason = notify_notification_get_closed_reason(notification);
    pending->finish(reason == 1 ? NotificationOutcome::Expired : NotificationOutcome::Dismissed);
    if (pending->shown != notification)
        return; // already let go by give_up
    pending->shown = nullptr;
    // Released after the signal has finished with it.
    g_idle_add([](gpointer object) { g_object_unref(object); return G_SOURCE_REMOVE; }, notification);
}

// On the main thread, once the waiter has stopped waiting: takes the
// notification down and lets go of it, so a server that never reports
// leaves neither a stale notification on screen nor an object behind.
void give_up(Pending& pending)
{
    auto* notification = std::exchange(pending.shown, nullptr);
    if (!notification)
        return;
    (void)notify_notification_close(notification, nullptr);
    // Dropping the last reference also disconnects its signals, so a late
    // answer of the server goes nowhere.
    g_object_unref(notification);
}

bool ensure_initialised(std::string const& app_name)
{
    if (notify_is_initted())
        return true;
    auto const* name = !app_name.empty() ? app_name.c_str() : (g_get_application_name() ? g_get_application_name() : "application");
    return notify_init(name);
}

void connect_action(NotifyNotification* notification, char const* id, char const* label, std::shared_ptr<Pending> const& pending)
{
    notify_notification_add_action(notification, id, label, on_action, new std::shared_ptr<Pending>(pending), free_pending);
}

void show_on_main(Notification const& request, std::string const& desktop_entry, std::shared_ptr<Pending> const& pending)
{
    if (!ensure_initialised(request.app_name)) {
        pending->finish(fail("notifications are not available"));
        return;
    }
    auto* notification = notify_notification_new(request.title.c_str(), request.body.c_str(), nullptr);
    if (!request.app_name.empty())
        notify_notification_set_app_name(notification, request.app_name.c_str());
    // The desktop entry names the application the notification belongs to.
    auto const& entry = request.app_id.empty() ? desktop_entry : request.app_id;
    if (!entry.empty())
        notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(entry.c_str()));
    notify_notification_set_timeout(notification, static_cast<gint>(request.display_time.count()));
    // "default" is the protocol's click on the body, which acts like the button.
    connect_action(notification, "default", request.action_label.c_str(), pending);
    if (!request.action_label.empty())
        connect_action(notification, request.action_id.c_str(), request.action_label.c_str(), pending);
    g_signal_connect_data(notification, "closed", G_CALLBACK(on_closed), new std::shared_ptr<Pending>(pending),
        [](gpointer data, GClosure*) { free_pending(data); }, GConnectFlags(0));
    GErrorPtr error;
    if (!notify_notification_show(notification, error.out())) {
        pending->finish(fail(error.message("the notification could not be shown")));
        g_object_unref(notification);
        return;
    }
    pending->shown = notification;
}

}

Result<NotificationOutcome> GtkNotifier::show_and_wait(Notification const& request)
{
    if (m_loop.is_main_thread())
        return fail("show_and_wait blocks and must not run on the main thread");
    auto pending = std::make_shared<Pending>();
    auto posted = std::make_shared<PostedShow>();
    posted->pending = pending;
    m_loop.post([posted, request, entry = m_desktop_entry] {
        posted->ran = true;
        show_on_main(request, entry, posted->pending);
    });
    posted.reset();

    std::unique_lock lock(pending->mutex);
    auto const limit = request.display_time + m_expiry_grace;
    if (!pending->done.wait_for(lock, limit, [&] { return pending->outcome.has_value(); }))
        pending->outcome = NotificationOutcome::Expired;
    auto outcome = *pending->outcome;
    lock.unlock();
    // Whatever the first answer was, the notification has done its work; a
    // server that did not close it (one that never reports, or one that
    // keeps it after an action) has it taken down now.
    m_loop.post([pending] { give_up(*pending); });
    return outcome;
}

}
