// SPDX-License-Identifier: MIT
#pragma once

#include "core/placement.hpp"

#include <optional>
#include <string_view>

namespace quorvale::app {

// Reads the whole text of window-state.json. Anything that is not exactly
// one well-formed placement gives nothing, so a damaged or foreign file only
// costs the restored placement and is never repaired or reported.
std::optional<Placement> read_placement(std::string_view text);

}
