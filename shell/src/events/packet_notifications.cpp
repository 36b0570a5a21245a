// SPDX-License-Identifier: MIT
#include "events/packet_notifications.hpp"

#include "events/event_block.hpp"
#include "events/notify_new_message.hpp"

namespace quorvale::events {

namespace {

// The main window has the focus and shows this conversation. A missing
// window or a failed query counts as not focused; the screen's
// conversation is only looked at while the window has the focus.
bool shown_in_focused_window(AppHandle const& app, Client& client, std::string const& conversation)
{
    auto const window = app.main_window();
    if (!window || !window->is_focused())
        return false;
    // An element without a conversation arrives here as empty text, so it counts as shown when the
    // viewed conversation is empty too.
    return client.viewing_conversation.with([&](std::string const& viewing) { return viewing == conversation; });
}

}

std::optional<std::string> new_message_from_others(nlohmann::json const& element, std::uint64_t cursor_before, std::string_view email)
{
    if (!element.is_object())
        return std::nullopt;
    auto const id = element.find("id");
    if (id == element.end())
        return std::nullopt;
    auto const position = json_unsigned(*id);
    // With the cursor at 7, id 7 is old and id 8 is new. Negative, fractional or text ids give no
    // position and are dropped.
    if (!position || *position <= cursor_before)
        return std::nullopt;
    auto const type = element.find("type");
    // The type check must come before get_ref, which throws when the value is not a string.
    if (type == element.end() || !type->is_string() || type->get_ref<std::string const&>() != NEW_MESSAGE_TYPE)
        return std::nullopt;
    // Compared byte for byte: another letter case is someone else.
    auto const actor = element.find("actor");
    // A missing or non-text actor counts as someone else, so the message can still notify.
    if (actor != element.end() && actor->is_string() && actor->get_ref<std::string const&>() == email)
        return std::nullopt;
    auto const conversation = element.find("conversation");
    if (conversation != element.end() && conversation->is_string())
        return conversation->get<std::string>();
    // Empty text, not nullopt: the message still qualifies, only its conversation is unknown.
    return std::string();
}

std::size_t start_notifications(AppHandle const& app, Client& client, std::string_view email,
    nlohmann::json const& packet, std::uint64_t cursor_before)
{
    auto const events = packet.find("events");
    if (events == packet.end() || !events->is_array())
        return 0;
    std::size_t started = 0;
    for (auto const& element : *events) {
        auto conversation = new_message_from_others(element, cursor_before, email);
        if (!conversation)
            continue;
        if (shown_in_focused_window(app, client, *conversation))
            continue;
        // Loaded anew for each element, so switching alerts off midway silences the rest of the
        // packet.
        if (!client.alerts_enabled.load())
            continue;
        // Taken last, so an element that fails an earlier test never uses up a permit. When none
        // is free the loop goes on, as one given back meanwhile can serve a later element.
        auto permit = NotificationPermit::try_take(client.notification_permits);
        if (!permit)
            continue;
        notify_new_message(app, *conversation, std::move(*permit));
        ++started;
    }
    return started;
}

}
