// SPDX-License-Identifier: MIT
#include "app/commands/dispatch_command.hpp"

#include "app/commands/command_table.hpp"
#include "platform/trace/leg_trace.hpp"

#include <exception>

namespace quorvale::app {

namespace {

// The life of one task command. Its invocation lives in this frame, so the
// arguments outlive the body; a body that throws still answers, once.
asio::awaitable<void> run_task(AppHandle app, decltype(Task::body) body, bridge::Invocation invocation)
{
    trace::note(trace::Leg::TaskStarted, nullptr, invocation.name);
    CommandArgs const args(invocation.name, invocation.args);
    CommandOutcome outcome = refuse(GENERIC_FAILURE);
    try {
        outcome = co_await body(app, args);
    } catch (std::exception const&) {
    }
    invocation.respond(std::move(outcome));
}

}

bool dispatch_command(AppHandle const& app, bridge::Invocation invocation)
{
    auto const* command = find_command(invocation.name);
    if (!command)
        return false;
    if (auto const* inline_command = std::get_if<Inline>(&command->runs)) {
        CommandArgs const args(invocation.name, invocation.args);
        invocation.respond(inline_command->body(app, args));
        return true;
    }
    // The whole invocation moves into the task; its arguments are read
    // there, so even an argument error answers after this returns.
    app.runtime().spawn(run_task(app, std::get<Task>(command->runs).body, std::move(invocation)));
    return true;
}

}
