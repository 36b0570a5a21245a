// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"

namespace quorvale::app::commands {

// New-message notifications on; answers true and ignores any payload.
inline CommandOutcome enable_alerts(AppHandle const& app, CommandArgs const&)
{
    // The notification service needs no permission on this desktop and is
    // always there; nothing is asked or shown.
    app.client()->alerts_enabled.store(true);
    return true;
}

inline constexpr PageCommand ENABLE_ALERTS = page_command(bridge::page_commands::ENABLE_ALERTS, Inline { enable_alerts });

}
