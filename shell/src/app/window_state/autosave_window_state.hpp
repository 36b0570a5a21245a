// SPDX-License-Identifier: MIT
#pragma once

#include "app/clock.hpp"
#include "core/app_handle.hpp"
#include "core/client.hpp"

#include <chrono>
#include <memory>

namespace quorvale::app {

using namespace std::chrono_literals;

// Pause between two checks of the autosave loop.
inline constexpr auto AUTOSAVE_INTERVAL = 500ms;
// A pending placement is written only once it is strictly older than this,
// so a burst of moves while dragging ends in one write.
inline constexpr auto SAVE_SETTLE_TIME = 400ms;

// Whether the pending placement has been left alone long enough. Reads the
// clock under the lock, and only when something is pending.
bool placement_due(Client& client, Clock const& clock);

// One check of the loop: saves when the pending placement is due. The save
// takes the lock anew and writes whatever is pending by then.
void autosave_check(Client& client, Clock const& clock);

// Starts the endless loop on the runtime's workers: a check every
// AUTOSAVE_INTERVAL, the first after one interval. Nothing waits for it; it
// ends with the runtime.
void autosave_window_state(AppHandle const& app, std::shared_ptr<Clock const> clock = monotonic_clock());

}
