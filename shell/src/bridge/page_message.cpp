// SPDX-License-Identifier: MIT
#include "bridge/page_message.hpp"

namespace quorvale::bridge {

std::expected<PageMessage, std::string> parse_page_message(std::string const& body)
{
    auto message = nlohmann::json::parse(body, nullptr, false);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
        return std::unexpected("The page sent a call that is no command.");
    PageMessage call { .command = message["cmd"].get<std::string>(), .args = nlohmann::json::object() };
    if (auto args = message.find("args"); args != message.end())
        call.args = std::move(*args);
    return call;
}

}
