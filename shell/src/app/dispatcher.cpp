// SPDX-License-Identifier: MIT
#include "app/dispatcher.hpp"

#include "app/inline_commands.hpp"

#include <algorithm>
#include <exception>

namespace quorvale::app {

namespace {

using InlineBody = CommandOutcome (*)(AppHandle const& app, CommandArgs const& args);

CommandOutcome run_viewing(AppHandle const& app, CommandArgs const& args)
{
    auto conversation = args.text("conversation");
    if (!conversation)
        return refuse(conversation.error());
    return viewing(*app.client(), std::move(*conversation));
}

CommandOutcome run_open_link(AppHandle const& app, CommandArgs const& args)
{
    auto url = args.text("url");
    if (!url)
        return refuse(url.error());
    return open_link(app, *url);
}

CommandOutcome run_enable_alerts(AppHandle const& app, CommandArgs const&)
{
    return enable_alerts(app, *app.client());
}

CommandOutcome run_disable_alerts(AppHandle const& app, CommandArgs const&)
{
    return disable_alerts(*app.client());
}

struct InlineCommand {
    std::string_view name;
    InlineBody body;
};

constexpr std::array<InlineCommand, 4> INLINE_COMMANDS {
    InlineCommand { "viewing", run_viewing },
    InlineCommand { "open_link", run_open_link },
    InlineCommand { "enable_alerts", run_enable_alerts },
    InlineCommand { "disable_alerts", run_disable_alerts },
};

// The life of one task command. Its invocation lives in this frame, so the
// arguments outlive the body; a body that throws still answers, once.
asio::awaitable<void> run_task(AppHandle app, TaskBody body, Invocation invocation)
{
    CommandArgs const args(invocation.name, invocation.args);
    CommandOutcome outcome = refuse(GENERIC_FAILURE);
    try {
        outcome = co_await body(app, args);
    } catch (std::exception const&) {
    }
    invocation.respond(std::move(outcome));
}

}

bool dispatch_command(AppHandle const& app, Invocation invocation)
{
    if (auto it = std::ranges::find(INLINE_COMMANDS, invocation.name, &InlineCommand::name); it != INLINE_COMMANDS.end()) {
        CommandArgs const args(invocation.name, invocation.args);
        invocation.respond(it->body(app, args));
        return true;
    }
    if (auto it = std::ranges::find(TASK_COMMANDS, invocation.name, &TaskCommand::name); it != TASK_COMMANDS.end()) {
        // The whole invocation moves into the task; its arguments are read
        // there, so even an argument error answers after this returns.
        app.runtime().spawn(run_task(app, it->body, std::move(invocation)));
        return true;
    }
    return false;
}

}
