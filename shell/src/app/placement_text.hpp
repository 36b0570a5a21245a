// SPDX-License-Identifier: MIT
#pragma once

#include "core/placement.hpp"

#include <string>

namespace quorvale::app {

// The text that window-state.json holds: one compact JSON object with its
// keys in byte order (h, maximized, w, x, y), no blanks, no final line break.
std::string placement_text(Placement const&);

}
