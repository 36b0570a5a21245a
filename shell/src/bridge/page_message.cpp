// SPDX-License-Identifier: MIT
#include "bridge/page_message.hpp"

#include "core/command.hpp"

namespace quorvale::bridge {

// Turns a message body into a command and its arguments without throwing: malformed JSON parses to
// a discarded value, which fails is_object(). `args` is taken as it stands, even null or an array.
Result<PageMessage> parse_page_message(std::string const& body)
{
    auto message = nlohmann::json::parse(body, nullptr, false);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
        return refuse("The page sent a call that is no command.");
    PageMessage call { .command = message["cmd"].get<std::string>(), .args = nlohmann::json::object() };
    if (auto args = message.find("args"); args != message.end())
        call.args = std::move(*args);
    return call;
}

}
