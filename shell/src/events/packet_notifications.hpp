// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "core/client.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::events {

inline constexpr std::string_view NEW_MESSAGE_TYPE = "message.created";

// Whether one element of a packet's `events` is a message that someone
// other than `email` wrote after `cursor_before`. Gives its conversation,
// the empty text when that is missing or no text.
std::optional<std::string> new_message_from_others(nlohmann::json const& element, std::uint64_t cursor_before, std::string_view email);

// Runs the notification test on every element of the packet's `events`, in
// order, and raises one notification for each element that passes and
// finds a free permit; answers how many it raised.
// A conversation on screen in the focused main window, alerts off, or no
// permit left raise none; nothing is queued for later.
std::size_t start_notifications(AppHandle const& app, Client& client, std::string_view email,
    nlohmann::json const& packet, std::uint64_t cursor_before);

}
