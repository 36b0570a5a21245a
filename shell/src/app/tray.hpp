// SPDX-License-Identifier: MIT
#pragma once

#include "app/clock.hpp"
#include "core/app_handle.hpp"
#include "core/client.hpp"
#include "platform/tray_icon.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace quorvale::app {

using namespace std::chrono_literals;

// A focus loss this recent means the double click itself took the focus
// away from a window the user was looking at, so the click hides it.
inline constexpr auto FOCUS_LOSS_GRACE = 800ms;

inline constexpr std::string_view TRAY_TOOLTIP = "Quorvale Chat \u2014 stays available when closed";
inline constexpr std::string_view TRAY_OPEN_ID = "open";
inline constexpr std::string_view TRAY_OPEN_TEXT = "Open Quorvale Chat";
inline constexpr std::string_view TRAY_QUIT_ID = "quit";
inline constexpr std::string_view TRAY_QUIT_TEXT = "Quit";

// The tray icon: the two-item menu on right click only, the menu handler and
// the double-click toggle.
platform::TraySpec tray_spec(AppHandle const& app, platform::Image icon, std::shared_ptr<Clock const> clock);

// "Quit" ends the program (quit_program); any other item brings the main
// window forward.
void on_tray_menu_event(AppHandle const& app, std::string const& item_id);

// Writes a pending placement at once and ends the program with 0.
void quit_program(AppHandle const& app);

// Closing the main window hides it while a tray host shows the icon. With
// none (a desktop without a tray, or a host that went away) nothing could
// bring the window back or quit, so the program ends as "Quit" ends it.
void close_main_window(AppHandle const& app, platform::Window& window, platform::Tray const& tray);

// Whether the main window lost the focus less than FOCUS_LOSS_GRACE ago.
bool focus_loss_recent(Client& client, Clock const& clock);

// A left double click hides the window the user is looking at and brings
// back one that is hidden or behind others; every other click is ignored.
void toggle_main_window(AppHandle const& app, platform::TrayClick click, Clock const& clock);

}
