// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvale::app {

inline constexpr std::string_view STATE_FILE_NAME = "window-state.json";
inline constexpr std::string_view STATE_TEMP_FILE_NAME = "window-state.json.tmp";

// Replaces `folder`/`name` with `text`: creates the folder with its parents,
// writes the text to `temp_name` beside it and renames that over `name`, so
// a reader finds the old text or the new one, never a part of either.
// Fails at the first failing step.
Result<> replace_file(std::filesystem::path const& folder, std::string_view name, std::string_view temp_name, std::string_view text);

// The whole content of a file; fails when it cannot be read.
Result<std::string> read_file(std::filesystem::path const& path);

}
