// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/command_args.hpp"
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

}
