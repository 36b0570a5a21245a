// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"

namespace quorvale::app::commands {

// Remembers which conversation the page shows ("" for none), exactly as given.
inline CommandOutcome viewing(AppHandle const& app, CommandArgs const& args)
{
    auto conversation = args.read(bridge::page_commands::VIEWING.conversation);
    if (!conversation)
        return std::unexpected(std::move(conversation.error()));
    app.client()->viewing_conversation.set(std::move(*conversation));
    return nullptr;
}

inline constexpr PageCommand VIEWING = page_command(bridge::page_commands::VIEWING, Inline { viewing });

}
