// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/listener_registry.hpp"
#include "bundle/app_grant.hpp"
#include "core/command.hpp"
#include "platform/web_view.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace quorvale::bridge {

// One page call of a program's own command, as the dispatcher receives it.
struct Invocation {
    std::string name;
    nlohmann::json args;        // what the page passed; {} when nothing
    CommandResponder respond;   // called exactly once when handled
};

// Answers true when it took the invocation (and so its responder); false
// leaves it unanswered for the bridge to reject as not found.
using CommandHandler = std::function<bool(Invocation)>;

// The native end of one web view's message channel. A body is the JSON
// text {"cmd": <name>, "args": <object>}; who sent it comes from the web
// view (`sender`), never from the message. The call is gated by the grant,
// then goes to the listener registry or to the command handler; `reply` is
// answered exactly once, with the JSON text of the answer or of the failure
// text, which the page script parses.
class PageBridge {
public:
    PageBridge(bundle::AppGrant grant, CommandHandler commands)
        : m_grant(grant)
        , m_commands(std::move(commands))
    {
    }

    void handle(platform::MessageSender const& sender, std::string const& body, std::shared_ptr<platform::Reply> const& reply);

private:
    bundle::AppGrant const m_grant;
    CommandHandler const m_commands;
    ListenerRegistry m_listeners;
};

}
