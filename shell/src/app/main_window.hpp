// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "platform/window.hpp"

#include <memory>
#include <string_view>

namespace quorvale::app {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// The main window, or null when there is none (or the window found under the
// label is not the main window itself).
std::shared_ptr<platform::Window> main_window(AppHandle const& app);

// Shows, restores and focuses the main window, ignoring every failure. Safe
// from any thread: away from the main thread the requests are queued to it.
void show_main_window(AppHandle const& app);

}
