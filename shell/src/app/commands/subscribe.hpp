// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"
#include "events/subscribe.hpp"
#include "net/build_settings.hpp"

#include <chrono>
#include <string>
#include <thread>

namespace quorvale::app::commands {

// Turns on the live event stream from the cursor `after`.
inline CommandOutcome subscribe(AppHandle const& app, CommandArgs const& args)
{
    auto after = args.unsigned_integer("after");
    if (!after)
        return refuse(after.error());
    return events::subscribe(app, app.client(), *after, {
        .server_origin = std::string(net::server_origin()),
        .wait = [](std::chrono::seconds delay) { std::this_thread::sleep_for(delay); },
    });
}

inline constexpr PageCommand SUBSCRIBE { .name = "subscribe", .runs = Task { subscribe } };

}
