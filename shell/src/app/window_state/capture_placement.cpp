// SPDX-License-Identifier: MIT
#include "app/window_state/capture_placement.hpp"

namespace quorvale::app {

// Reads a window's restored rectangle and maximised flag and leaves them, stamped, in the client's
// shared state for save_window_state to take.
Result<Placement> placement_of(platform::Window const& window)
{
    auto placement = window.placement();
    if (!placement)
        return std::unexpected(std::move(placement.error()));
    return Placement {
        .x = placement->normal.x,
        .y = placement->normal.y,
        .w = placement->normal.w,
        .h = placement->normal.h,
        .maximized = placement->maximized,
    };
}

void capture_placement(platform::Window const& window, Client& client, Clock const& clock)
{
    auto placement = placement_of(window);
    if (!placement)
        return;
    // Read before the lock, so a save in progress does not age the stamp.
    Instant const now = clock.now();
    // Each capture restarts the wait: with moves at 0, 300 and 600 ms only the last stamp remains,
    // so the autosave finds nothing due until after 1000 ms.
    client.window_state.with([&](WindowState& state) {
        state.pending_placement = PendingPlacement { .placement = *placement, .save_pending_since = now };
    });
}

}
