// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"

namespace quorvale::app::commands {

// Browser sign-in; not in the program yet.
inline CommandOutcome login(AppHandle const&, CommandArgs const&)
{
    return not_available("login");
}

inline constexpr PageCommand LOGIN { .name = "login", .runs = Task { login } };

}
