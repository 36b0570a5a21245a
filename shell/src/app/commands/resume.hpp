// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"
#include "net/build_settings.hpp"
#include "session/device_token_store.hpp"
#include "session/resume.hpp"

namespace quorvale::app::commands {

// Signs in again silently with the stored device token; answers whether it did.
inline CommandOutcome resume(AppHandle const& app, CommandArgs const&)
{
    return session::resume(*app.client(), session::DeviceTokenStore(app.platform().vault()), net::server_origin());
}

inline constexpr PageCommand RESUME { .name = "resume", .runs = Task { resume } };

}
