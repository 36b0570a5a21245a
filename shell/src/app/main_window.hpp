// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "platform/window.hpp"

#include <memory>

namespace quorvale::app {

// The main window, or null when there is none (or the window found under the
// label is not the main window itself).
inline std::shared_ptr<platform::Window> main_window(AppHandle const& app)
{
    return app.main_window();
}

// Shows, restores and focuses the main window, ignoring every failure. Safe
// from any thread: away from the main thread the requests are queued to it.
inline void show_main_window(AppHandle const& app)
{
    app.show_main_window();
}

}
