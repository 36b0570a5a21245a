// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/command_args.hpp"
#include "bridge/page_commands.hpp"
#include "core/app_handle.hpp"
#include "core/command.hpp"

#include <asio/awaitable.hpp>

#include <string_view>
#include <variant>

namespace quorvale::app {

using bridge::CommandArgs;

// A command that runs to completion on the main thread, inside the call.
struct Inline {
    CommandOutcome (*body)(AppHandle const& app, CommandArgs const& args);
};

// A command that runs as a task: a coroutine on the runtime, never on the
// main thread, that reads its arguments there and answers when it ends. Its
// waits (server calls, timers) hold no thread, so nothing queues behind it;
// what must block goes through `Runtime::run_blocking`. Both references stay
// valid until the coroutine ends.
struct Task {
    asio::awaitable<CommandOutcome> (*body)(AppHandle const& app, CommandArgs const& args);
};

// One page command: its name, how it runs, and its body, which reads its
// arguments in order (the first argument error is the answer).
struct PageCommand {
    std::string_view name;
    std::variant<Inline, Task> runs;
};

// The row of a command declared in bridge/page_commands.table: its declared
// name, and its body, which must run the way the declaration says (else the
// row does not compile).
consteval PageCommand page_command(auto const& declared, Inline body)
{
    if (declared.runs != bridge::Runs::Inline)
        throw "the command is declared to run as a task";
    return { .name = declared.name, .runs = body };
}

consteval PageCommand page_command(auto const& declared, Task body)
{
    if (declared.runs != bridge::Runs::Task)
        throw "the command is declared to run inline";
    return { .name = declared.name, .runs = body };
}

}
