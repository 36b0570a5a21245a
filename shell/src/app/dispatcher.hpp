// SPDX-License-Identifier: MIT
#pragma once

// The one native entry point of the page's own commands.
//
//   dispatch_command(app, invocation)   runs or starts one command
//   TASK_COMMANDS                       the server commands' seams

#include "app/command_args.hpp"
#include "core/app_handle.hpp"
#include "core/command.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <string_view>

namespace quorvale::app {

struct Invocation {
    std::string name;
    nlohmann::json args;        // what the page passed; {} when nothing
    CommandResponder respond;   // called exactly once when handled
};

// Answers true for the program's eight commands, which then own the
// responder: inline commands have answered before this returns, task
// commands answer from the runtime when done. Nothing queues: every task
// command starts at once, however many are in flight. Answers false, leaving
// the invocation unanswered, for any other name; the caller then rejects
// the call with "Command {} not found". Called on the main thread.
bool dispatch_command(AppHandle const& app, Invocation invocation);

// A command run as a task: a coroutine on the runtime, never on the main
// thread, that reads its arguments and runs its body. Its waits (server
// calls, timers) hold no thread; what must block goes through
// `Runtime::run_blocking`. Both references stay valid until it ends.
using TaskBody = asio::awaitable<CommandOutcome> (*)(AppHandle const& app, CommandArgs const& args);

struct TaskCommand {
    std::string_view name;
    TaskBody body;
};

// The task commands' bodies, one seam each (task_commands.cpp).
asio::awaitable<CommandOutcome> run_login(AppHandle const& app, CommandArgs const& args);
asio::awaitable<CommandOutcome> run_resume(AppHandle const& app, CommandArgs const& args);
asio::awaitable<CommandOutcome> run_request(AppHandle const& app, CommandArgs const& args);
asio::awaitable<CommandOutcome> run_subscribe(AppHandle const& app, CommandArgs const& args);

inline constexpr std::array<TaskCommand, 4> TASK_COMMANDS {
    TaskCommand { "login", run_login },
    TaskCommand { "resume", run_resume },
    TaskCommand { "request", run_request },
    TaskCommand { "subscribe", run_subscribe },
};

}
