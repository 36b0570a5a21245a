// SPDX-License-Identifier: MIT
#pragma once

#include "platform/platform.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quorvale::bridge {

// Whether `event` may name an event: letters, digits, "-", "/", ":" and "_",
// at least one.
bool is_event_name(std::string_view event);

// The script that hands one event to the page script's listeners, or none
// for a name that is no event name. The payload travels as JSON text that
// the page parses, so it keeps its members' order.
std::optional<std::string> delivery_script(std::string_view event, nlohmann::ordered_json const& payload);

// Sends a native event to every page of the program; false (nothing sent)
// for a name that is no event name. Safe from any thread.
bool broadcast_event(platform::Platform& platform, std::string_view event, nlohmann::ordered_json const& payload);

}
