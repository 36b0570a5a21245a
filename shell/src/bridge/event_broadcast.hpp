// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"
#include "platform/platform.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorvale::bridge {

// Whether `event` may name an event: letters, digits, "-", "/", ":" and "_",
// at least one.
bool is_event_name(std::string_view event);

// The call that hands one event to the page script's listeners; fails
// (Invalid) for a name that is no event name. Every event has the same
// function body; the name and the payload's JSON text are its arguments, so
// the page parses the payload with its members in their order.
Result<platform::PageCall> delivery_call(std::string_view event, nlohmann::ordered_json const& payload);

// Sends a native event to every page of the program; fails (nothing sent)
// for a name that is no event name. Safe from any thread.
Result<> broadcast_event(platform::Platform& platform, std::string_view event, nlohmann::ordered_json const& payload);

}
