// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"

namespace quorvale::app::commands {

// New-message notifications off; answers null and ignores any payload.
inline CommandOutcome disable_alerts(AppHandle const& app, CommandArgs const&)
{
    app.client()->alerts_enabled.store(false);
    return nullptr;
}

inline constexpr PageCommand DISABLE_ALERTS = page_command(bridge::page_commands::DISABLE_ALERTS, Inline { disable_alerts });

}
