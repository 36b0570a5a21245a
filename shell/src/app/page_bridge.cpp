// SPDX-License-Identifier: MIT
#include "app/page_bridge.hpp"

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/navigation_policy.hpp"

#include <nlohmann/json.hpp>

#include <atomic>

namespace quorvale::app {

namespace {

// Ordered, so that a record keeps its members in the order its command
// built them (`request` answers status, body, headers).
std::string to_json(nlohmann::ordered_json const& value)
{
    // An indent of -1 gives compact text on one line. With `replace`, invalid UTF-8 in a string
    // becomes U+FFFD; the default handler would throw here and leave the page's call unanswered.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CommandResponder responder(std::shared_ptr<platform::Reply> reply)
{
    // The closure owns a share of the reply, so it can answer after the message handler has
    // returned. A null outcome is still a success and resolves with the text `null`.
    return [reply = std::move(reply)](CommandOutcome outcome) {
        if (outcome)
            reply->resolve(to_json(*outcome));
        else
            reply->reject(to_json(outcome.error()));
    };
}

// Listening itself happens in the page (native events reach every page);
// the native side only hands out ids, so the grant decides who may listen.
CommandOutcome event_facility(std::string const& command, nlohmann::json const& payload)
{
    // One counter serves the whole process and is atomic, so ids do not repeat between pages or
    // threads: the first listen answers 1, the next 2.
    static std::atomic<std::uint64_t> next_listener { 1 };
    CommandArgs const args(command, payload);
    auto event = args.text("event");
    if (!event)
        return refuse(event.error());
    if (command == "event:listen")
        return next_listener.fetch_add(1);
    // Any other facility command must carry a valid id, but nothing is looked up or removed, as no
    // listener is stored here.
    auto id = args.unsigned_integer("id");
    if (!id)
        return refuse(id.error());
    return nullptr;
}

}

void handle_page_message(AppHandle const& app, bundle::AppGrant const& grant, platform::MessageSender const& sender,
    std::string const& body, std::shared_ptr<platform::Reply> const& reply)
{
    auto respond = responder(reply);
    // With exceptions off, malformed text yields a discarded value, which is no object and so
    // falls into the refusal below.
    auto message = nlohmann::json::parse(body, nullptr, false);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        respond(refuse("The page sent a call that is no command."));
        return;
    }
    auto name = message["cmd"].get<std::string>();
    // A call without `args` gets an empty object, so {"cmd":"x"} reads like {"cmd":"x","args":{}}.
    auto args = message.contains("args") ? std::move(message["args"]) : nlohmann::json::object();

    auto const page = net::parse_url(sender.page_url);
    auto const gate = bundle::check_page_call(grant, {
        .command = name,
        .window_label = sender.window_label,
        .from_own_origin = page && is_app_origin(*page),
    });
    switch (gate.gate) {
    case bundle::Gate::Refused:
        respond(refuse(gate.refusal));
        return;
    case bundle::Gate::Facility:
        respond(event_facility(name, args));
        return;
    case bundle::Gate::Dispatcher:
        break;
    }
    // `respond` is copied, not moved, because it is needed again when no command has this name.
    if (!dispatch_command(app, Invocation { .name = name, .args = std::move(args), .respond = respond }))
        respond(refuse("Command " + name + " not found"));
}

}
