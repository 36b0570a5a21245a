// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/page_bridge.hpp"
#include "core/app_handle.hpp"

namespace quorvale::app {

// The one native entry point of the page's own commands. Answers true for
// a name of the command table, which then owns the responder: an inline
// command has answered before this returns, a task answers from a runtime
// worker when done. Answers false, leaving the invocation unanswered, for
// any other name; the bridge then rejects the call with "Command {} not
// found". Called on the main thread.
bool dispatch_command(AppHandle const& app, bridge::Invocation invocation);

}
