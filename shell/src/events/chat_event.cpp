// SPDX-License-Identifier: MIT
#include "events/chat_event.hpp"

#include "bridge/event_broadcast.hpp"
#include "bridge/page_commands.hpp"

namespace quorvale::events {

void emit_chat_event(AppHandle const& app, nlohmann::json const& payload)
{
    // nlohmann::json keeps object members sorted by name, and the page gets
    // them in the order they come, written without blanks.
    (void)bridge::broadcast_event(app.platform(), bridge::page_events::CHAT_EVENT, nlohmann::ordered_json(payload));
}

nlohmann::json expired_payload()
{
    return { { "expired", true } };
}

nlohmann::json offline_payload()
{
    return { { "offline", true } };
}

}
