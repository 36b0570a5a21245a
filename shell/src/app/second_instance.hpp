// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"

#include <string>
#include <vector>

namespace quorvale::app {

// A later launch handed over to this instance: bring the window forward.
// The arguments of that launch have no effect.
void on_second_instance(AppHandle const& app, std::vector<std::string> const& args);

}
