// SPDX-License-Identifier: MIT
#include "app/commands/dispatch_command.hpp"

#include "app/commands/command_table.hpp"

namespace quorvale::app {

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
    app.runtime().spawn([app, body = std::get<Task>(command->runs).body, invocation = std::move(invocation)] {
        CommandArgs const args(invocation.name, invocation.args);
        invocation.respond(body(app, args));
    });
    return true;
}

}
