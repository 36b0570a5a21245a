// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quorvale::bridge {

// One call of the page: the JSON text {"cmd": <name>, "args": <value>}.
struct PageMessage {
    std::string command;
    nlohmann::json args;   // an empty object when the page sent none
};

// Reads a message body; a body that is no such object is refused with the
// sentence the page receives.
Result<PageMessage> parse_page_message(std::string const& body);

}
