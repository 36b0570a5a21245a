// SPDX-License-Identifier: MIT
#include "bridge/page_bridge.hpp"

#include "bridge/app_origin.hpp"
#include "bridge/grant_check.hpp"
#include "bridge/page_message.hpp"

namespace quorvale::bridge {

namespace {

// Ordered, so that a record keeps its members in the order its command
// built them (`request` answers status, body, headers); the page parses
// this text itself, so that order is the order the page sees. Characters
// outside ASCII go as escapes: the text then stays a one-byte string in
// JavaScriptCore on both sides of the reply, half the size of the two-byte
// string that one emoji in a message page would otherwise make of it all.
std::string to_json(nlohmann::ordered_json const& value)
{
    return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

CommandResponder responder(std::shared_ptr<platform::Reply> reply)
{
    return [reply = std::move(reply)](CommandOutcome outcome) {
        if (outcome)
            reply->resolve(to_json(*outcome));
        else
            reply->reject(to_json(page_text(outcome.error())));
    };
}

}

void PageBridge::handle(platform::MessageSender const& sender, std::string const& body, std::shared_ptr<platform::Reply> const& reply)
{
    auto respond = responder(reply);
    auto message = parse_page_message(body);
    if (!message) {
        respond(std::unexpected(std::move(message.error())));
        return;
    }

    auto const gate = check_page_call(m_grant, {
        .command = message->command,
        .window_label = sender.window_label,
        .from_own_origin = is_app_origin(sender.page_url),
    });
    switch (gate.gate) {
    case Gate::Refused:
        respond(refuse(gate.refusal));
        return;
    case Gate::Facility:
        respond(m_listeners.handle(message->command, message->args));
        return;
    case Gate::Dispatcher:
        break;
    }
    auto name = message->command;
    if (!m_commands(Invocation { .name = std::move(message->command), .args = std::move(message->args), .respond = respond }))
        respond(refuse("Command " + name + " not found"));
}

}
