// SPDX-License-Identifier: MIT
#pragma once

#include "app/clock.hpp"
#include "bundle/app_context.hpp"
#include "core/app_handle.hpp"
#include "platform/error.hpp"

#include <memory>

namespace quorvale::app {

// The setup hook, run once on the main thread when the event loop starts:
// reads the saved placement, builds the hidden main window, restores and
// shows it, puts up the tray icon, and starts keeping the placement saved.
// Answers the error of the window or the tray, which ends start-up.
Result<> setup_app(AppHandle const& app, bundle::AppContext const& context);
Result<> setup_app(AppHandle const& app, bundle::AppContext const& context, std::shared_ptr<Clock const> clock);

}
