// SPDX-License-Identifier: MIT
#pragma once

#include "core/placement.hpp"
#include "platform/geometry.hpp"
#include "platform/platform.hpp"
#include "platform/window.hpp"

#include <cstdint>

namespace quorvale::app {

// The smallest saved size that is applied; equal to the window's minimum.
inline constexpr std::uint32_t MIN_RESTORE_WIDTH = 420;
inline constexpr std::uint32_t MIN_RESTORE_HEIGHT = 540;

// Whether the saved rectangle and a monitor share at least one pixel. Only
// touching an edge is no overlap. The sums wrap around in 32 bits and are
// compared as signed values, as the file's rectangle is defined.
bool overlaps_monitor(Placement const& saved, platform::Rect const& monitor);

// Applies a saved placement to the hidden main window, in the order size,
// position, maximise; every failing request is skipped. The position is
// applied only where the desktop lets a program place its windows and the
// rectangle lies on a monitor that is still attached. Does not show.
void restore_placement(platform::Window& window, Placement const& saved, platform::Platform& platform);

}
