// SPDX-License-Identifier: MIT
#include "events/notify_new_message.hpp"

#include "bridge/event_broadcast.hpp"
#include "bridge/page_commands.hpp"
#include "bundle/app_context.hpp"

#include <nlohmann/json.hpp>

namespace quorvale::events {

platform::Notification new_message_notification()
{
    return {
        .app_name = std::string(bundle::APP_IDENTITY.product_name),
        .app_id = std::string(bundle::APP_IDENTITY.identifier),
        .title = std::string(bundle::APP_IDENTITY.product_name),
        .body = std::string(NOTIFICATION_BODY),
        .action_id = std::string(NOTIFICATION_ACTION_ID),
        .action_label = std::string(NOTIFICATION_ACTION_LABEL),
        .display_time = NOTIFICATION_DISPLAY_TIME,
    };
}

void notify_new_message(AppHandle const& app, std::string const& conversation, NotificationPermit permit)
{
    // Held to the end of this job, on every path out of it.
    NotificationPermit const held = std::move(permit);
    auto const outcome = app.platform().notifier().show_and_wait(new_message_notification());
    // The body of the notification and its button act alike; the answer is
    // the only thing read, never the alerts switch or the screen again.
    if (outcome && *outcome == platform::NotificationOutcome::Activated) {
        app.show_main_window();
        (void)bridge::broadcast_event(app.platform(), bridge::page_events::OPEN_CONVERSATION, nlohmann::ordered_json(conversation));
    }
}

}
