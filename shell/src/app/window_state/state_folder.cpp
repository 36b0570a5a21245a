// SPDX-License-Identifier: MIT
#include "app/window_state/state_folder.hpp"

#include "app/window_state/placement_format.hpp"
#include "app/window_state/state_file.hpp"

#include <string>

namespace quorvale::app {

std::filesystem::path window_state_folder(platform::Platform& platform, std::string_view app_id)
{
    auto folder = platform.user_config_dir(std::string(app_id));
    return folder ? *folder : std::filesystem::path();
}

std::optional<Placement> read_saved_placement(std::filesystem::path const& folder)
{
    // A file that is missing, unreadable or damaged alike leaves no placement
    // to restore, and nobody is told.
    auto text = read_file(folder / STATE_FILE_NAME);
    if (!text)
        return std::nullopt;
    auto placement = read_placement(*text);
    if (!placement)
        return std::nullopt;
    return *placement;
}

}
