// SPDX-License-Identifier: MIT
#pragma once

#include "app/clock.hpp"
#include "core/client.hpp"
#include "platform/window.hpp"

#include <functional>

namespace quorvale::app {

// What a close request does; without one the window is hidden.
using CloseHandler = std::function<void(platform::Window&)>;

// The main window's event handler, on the main thread: a close goes to
// `on_close` (the program's hides the window while the tray can bring it
// back), a focus loss is stamped for the tray's double click, and every
// move or resize records the placement.
void handle_window_event(platform::Window& window, Client& client, platform::WindowEvent const& event, Clock const& clock,
    CloseHandler const& on_close = {});

}
