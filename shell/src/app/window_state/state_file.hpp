// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::app {

inline constexpr std::string_view STATE_FILE_NAME = "window-state.json";
inline constexpr std::string_view STATE_TEMP_FILE_NAME = "window-state.json.tmp";

// Replaces `folder`/`name` with `text`: creates the folder with its parents,
// writes the text to `temp_name` beside it and renames that over `name`, so
// a reader finds the old text or the new one, never a part of either.
// Answers false at the first failing step.
bool replace_file(std::filesystem::path const& folder, std::string_view name, std::string_view temp_name, std::string_view text);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> read_file(std::filesystem::path const& path);

}
