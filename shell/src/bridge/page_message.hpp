// SPDX-License-Identifier: MIT
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace quorvale::bridge {

// One call of the page: the JSON text {"cmd": <name>, "args": <value>}.
struct PageMessage {
    std::string command;
    nlohmann::json args;   // an empty object when the page sent none
};

// Reads a message body; a body that is no such object gives the refusal
// the page receives.
std::expected<PageMessage, std::string> parse_page_message(std::string const& body);

}
