// SPDX-License-Identifier: MIT
#pragma once

#include "app/clock.hpp"
#include "core/client.hpp"
#include "core/placement.hpp"
#include "platform/error.hpp"
#include "platform/window.hpp"

namespace quorvale::app {

// The placement to keep for a window: its restored rectangle in the very
// units that the restore applies (outer corner as set_position places it,
// content size as set_content_size sets it), so a window that is closed and
// reopened comes back exactly where it was instead of growing by its frame.
// A minimised window that was maximised counts as maximised, so it comes
// back maximised. Fails when the window cannot tell its placement.
Result<Placement> placement_of(platform::Window const& window);

// Records the window's placement with the time it was taken, replacing any
// placement still waiting to be saved. When the window cannot tell its
// placement, an earlier pending one stays as it was.
void capture_placement(platform::Window const& window, Client& client, Clock const& clock);

}
