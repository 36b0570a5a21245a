// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"
#include "net/build_settings.hpp"
#include "session/token/device_token_store.hpp"
#include "session/token/startup_resume.hpp"

namespace quorvale::app::commands {

// Signs in again silently with the stored device token; answers whether it
// did. The first call takes the answer of the resume begun at start-up.
inline asio::awaitable<CommandOutcome> resume(AppHandle const& app, CommandArgs const&)
{
    std::string origin(net::server_origin());
    session::DeviceTokenStore const tokens(app.platform().vault());
    co_return co_await session::resume_for_page(*app.client(), app.runtime(), tokens, std::move(origin));
}

inline constexpr PageCommand RESUME = page_command(bridge::page_commands::RESUME, Task { resume });

}
