// SPDX-License-Identifier: MIT
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <string>

namespace quorvale {

// What a page command answers: its JSON value, or one sentence for the user
// that the page receives as a bare text rejection. The value keeps its members
// in the order they were inserted, because `request` answers its record as
// status, body, headers; a plain nlohmann::json converts to it implicitly.
using CommandOutcome = std::expected<nlohmann::ordered_json, std::string>;

inline std::unexpected<std::string> refuse(std::string text)
{
    return std::unexpected(std::move(text));
}

// Receives the outcome of a command that finishes later, on any thread.
using CommandResponder = std::function<void(CommandOutcome)>;

inline constexpr char const* GENERIC_FAILURE = "Unable to connect securely. Please try again.";

}
