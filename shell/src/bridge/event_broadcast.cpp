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

std::optional<std::string> delivery_script(std::string_view event, nlohmann::ordered_json const& payload)
{
    if (!is_event_name(event))
        return std::nullopt;
    // Both values go in as JSON string literals, so no text of the payload
    // can end the call and run as script of its own.
    std::string script = "window.";
    script += DELIVER_FUNCTION;
    script += " && window.";
    script += DELIVER_FUNCTION;
    script += "(";
    script += json_text(std::string(event));
    script += ",";
    script += json_text(json_text(payload));
    script += ");";
    return script;
}

bool broadcast_event(platform::Platform& platform, std::string_view event, nlohmann::ordered_json const& payload)
{
    auto script = delivery_script(event, payload);
    if (!script)
        return false;
    platform.run_script_in_pages(*script);
    return true;
}

}
