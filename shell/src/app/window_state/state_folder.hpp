// SPDX-License-Identifier: MIT
#pragma once

#include "core/placement.hpp"
#include "platform/platform.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvale::app {

// The folder that holds window-state.json: the user's configuration folder
// joined with the application id. Empty when there is none: the placement
// is then read from the working folder and never written.
std::filesystem::path window_state_folder(platform::Platform& platform, std::string_view app_id);

// The placement saved in `folder`, or none when there is no readable,
// well-formed file.
std::optional<Placement> read_saved_placement(std::filesystem::path const& folder);

}
