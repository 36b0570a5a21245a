// SPDX-License-Identifier: MIT
#pragma once

#include "app/clock.hpp"
#include "core/client.hpp"
#include "platform/window.hpp"

namespace quorvale::app {

// The main window's event handler, on the main thread: a close hides the
// window (the program goes on in the tray), a focus loss is stamped for the
// tray's double click, and every move or resize records the placement.
void handle_window_event(platform::Window& window, Client& client, platform::WindowEvent const& event, Clock const& clock);

}
