// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"
#include "events/subscribe_events.hpp"
#include "net/build_settings.hpp"

#include <string>

namespace quorvale::app::commands {

// Turns on the live event stream from the cursor `after`.
inline asio::awaitable<CommandOutcome> subscribe(AppHandle const& app, CommandArgs const& args)
{
    auto after = args.read(bridge::page_commands::SUBSCRIBE.after);
    // A cursor that cannot be read ends the command here, with the argument error as its answer,
    // before `events::subscribe` is called.
    if (!after)
        co_return std::unexpected(std::move(after.error()));
    co_return co_await events::subscribe(app, app.client(), *after, std::string(net::server_origin()));
}

// `page_command` is consteval, so a declaration that says inline stops the build here.
inline constexpr PageCommand SUBSCRIBE = page_command(bridge::page_commands::SUBSCRIBE, Task { subscribe });

}
