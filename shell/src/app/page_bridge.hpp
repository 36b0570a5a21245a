// SPDX-License-Identifier: MIT
#pragma once

#include "bundle/app_grant.hpp"
#include "core/app_handle.hpp"
#include "platform/web_view.hpp"

#include <memory>
#include <string>

namespace quorvale::app {

// The native end of the page's message channel. `body` is the JSON text
// {"cmd": <name>, "args": <object>}; who sent it comes from the web view
// (`sender`), never from the message. The call is gated by the grant, then
// goes to the event facility or to dispatch_command; `reply` is answered
// exactly once, with the JSON text of the answer or of the failure text.
void handle_page_message(AppHandle const& app, bundle::AppGrant const& grant, platform::MessageSender const& sender,
    std::string const& body, std::shared_ptr<platform::Reply> const& reply);

}
