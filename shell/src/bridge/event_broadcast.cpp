// SPDX-License-Identifier: MIT
#include "bridge/event_broadcast.hpp"

#include "bridge/bridge_names.hpp"

#include <algorithm>

namespace quorvale::bridge {

namespace {

std::string json_text(nlohmann::ordered_json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}

bool is_event_name(std::string_view event)
{
    auto const allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
    };
    return !event.empty() && std::ranges::all_of(event, allowed);
}

Result<platform::PageCall> delivery_call(std::string_view event, nlohmann::ordered_json const& payload)
{
    if (!is_event_name(event))
        return fail(ErrorKind::Invalid, "no event name: " + std::string(event));
    // The name and the payload are arguments, never script text, so nothing
    // in them can run as script; and with one body for all, the page
    // compiles it once instead of once per event.
    static std::string const body = [] {
        std::string text = "window.";
        text += DELIVER_FUNCTION;
        text += " && window.";
        text += DELIVER_FUNCTION;
        text += "(event, text);";
        return text;
    }();
    return platform::PageCall {
        .body = body,
        .arguments = { { .name = "event", .text = std::string(event) }, { .name = "text", .text = json_text(payload) } },
    };
}

Result<> broadcast_event(platform::Platform& platform, std::string_view event, nlohmann::ordered_json const& payload)
{
    auto call = delivery_call(event, payload);
    if (!call)
        return std::unexpected(std::move(call.error()));
    platform.call_in_pages(*call);
    return {};
}

}
