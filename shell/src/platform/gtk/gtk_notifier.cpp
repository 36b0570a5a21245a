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

// Some notification servers never expire a notification (they keep it in a
// message tray) and so never report back. A waiting caller is let go this
// long after the display time, so a pending notification cannot hold its
// thread forever; a late answer then goes nowhere.
constexpr auto EXPIRY_GRACE = std::chrono::seconds(5);

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<NotificationOutcome>> outcome;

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

void on_action(NotifyNotification*, char*, gpointer data)
{
    (*static_cast<std::shared_ptr<Pending>*>(data))->finish(NotificationOutcome::Activated);
}

void free_pending(gpointer data)
{
    delete static_cast<std::shared_ptr<Pending>*>(data);
}

void on_closed(NotifyNotification* notification, gpointer data)
{
    // 1 is "expired" in the notification protocol; the user's dismissal and
    // every other reason count as dismissed.
    auto const reason = notify_notification_get_closed_reason(notification);
    (*static_cast<std::shared_ptr<Pending>*>(data))->finish(reason == 1 ? NotificationOutcome::Expired : NotificationOutcome::Dismissed);
    // Released after the signal has finished with it.
    g_idle_add([](gpointer object) { g_object_unref(object); return G_SOURCE_REMOVE; }, notification);
}

bool ensure_initialised(std::string const& app_name)
{
    if (notify_is_initted())
        return true;
    auto const* name = !app_name.empty() ? app_name.c_str() : (g_get_application_name() ? g_get_application_name() : "application");
    return notify_init(name);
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
    notify_notification_set_timeout(notification, static_cast<gint>(request.display_time.count()));
    if (!desktop_entry.empty())
        notify_notification_set_hint_string(notification, "desktop-entry", desktop_entry.c_str());
    notify_notification_add_action(notification, "default", request.action_label.c_str(), on_action,
        new std::shared_ptr<Pending>(pending), free_pending);
    if (!request.action_label.empty())
        notify_notification_add_action(notification, "open", request.action_label.c_str(), on_action,
            new std::shared_ptr<Pending>(pending), free_pending);
    g_signal_connect_data(notification, "closed", G_CALLBACK(on_closed), new std::shared_ptr<Pending>(pending),
        [](gpointer data, GClosure*) { free_pending(data); }, GConnectFlags(0));
    GErrorPtr error;
    if (!notify_notification_show(notification, error.out())) {
        pending->finish(fail(error.message("the notification could not be shown")));
        g_object_unref(notification);
    }
    // Otherwise the notification holds itself until it is closed.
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
    auto const limit = request.display_time + EXPIRY_GRACE;
    if (!pending->done.wait_for(lock, limit, [&] { return pending->outcome.has_value(); }))
        return NotificationOutcome::Expired;
    return *pending->outcome;
}

}
