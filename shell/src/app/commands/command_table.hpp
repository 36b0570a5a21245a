// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"

#include <span>
#include <string_view>

namespace quorvale::app {

// Every page command of the program, one row per file of app/commands/.
std::span<PageCommand const> page_commands();

// The command of exactly this name (case-sensitive), or none.
PageCommand const* find_command(std::string_view name);

}
