// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"

#include <string_view>

namespace quorvale::app {

// The command of exactly this name (case-sensitive), or none.
PageCommand const* find_command(std::string_view name);

}
