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
        // The program's own icon, installed under its identifier.
        .icon = std::string(bundle::APP_IDENTITY.identifier),
        .silent = true,
        .title = std::string(bundle::APP_IDENTITY.product_name),
        .body = std::string(NOTIFICATION_BODY),
        .action_id = std::string(NOTIFICATION_ACTION_ID),
        .action_label = std::string(NOTIFICATION_ACTION_LABEL),
        .display_time = NOTIFICATION_DISPLAY_TIME,
    };
}

void notify_new_message(AppHandle const& app, std::string const& conversation, NotificationPermit permit)
{
    // Shared, as the answer is copied on its way; the last copy to go gives
    // the permit back, whether the answer ran or was dropped unrun.
    auto held = std::make_shared<NotificationPermit>(std::move(permit));
    app.platform().notifier().show(new_message_notification(), [app, conversation, held](Result<platform::NotificationOutcome> outcome) {
        // The body of the notification and its button act alike; the answer
        // is the only thing read, never the alerts switch or the screen again.
        if (outcome && *outcome == platform::NotificationOutcome::Activated) {
            app.show_main_window();
            (void)bridge::broadcast_event(app.platform(), bridge::page_events::OPEN_CONVERSATION, nlohmann::ordered_json(conversation));
        }
    });
}

}
