// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"

namespace quorvale::app::commands {

// The live event stream from the cursor `after`; not in the program yet,
// but its argument is already read as it will be.
inline asio::awaitable<CommandOutcome> subscribe(AppHandle const&, CommandArgs const& args)
{
    auto after = args.unsigned_integer("after");
    if (!after)
        co_return refuse(after.error());
    co_return not_available("subscribe");
}

inline constexpr PageCommand SUBSCRIBE { .name = "subscribe", .runs = Task { subscribe } };

}
