// SPDX-License-Identifier: MIT
#include "app/window_state/restore_placement.hpp"

#include <algorithm>
#include <limits>

namespace quorvale::app {

namespace {

std::int32_t wrapping_add(std::int32_t start, std::uint32_t length)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(start) + length);
}

// The toolkit takes sizes as signed ints; a saved size beyond that range
// would turn negative, so it is cut to the largest one it can take.
std::uint32_t toolkit_size(std::uint32_t length)
{
    return std::min<std::uint32_t>(length, std::numeric_limits<std::int32_t>::max());
}

}

bool overlaps_monitor(Placement const& saved, platform::Rect const& monitor)
{
    return saved.x < wrapping_add(monitor.x, monitor.w)
        && wrapping_add(saved.x, saved.w) > monitor.x
        && saved.y < wrapping_add(monitor.y, monitor.h)
        && wrapping_add(saved.y, saved.h) > monitor.y;
}

void restore_placement(platform::Window& window, Placement const& saved, platform::Platform& platform)
{
    if (saved.w >= MIN_RESTORE_WIDTH && saved.h >= MIN_RESTORE_HEIGHT)
        (void)window.set_content_size({ .w = toolkit_size(saved.w), .h = toolkit_size(saved.h) });

    // On a desktop that places windows itself (Wayland) a position request
    // means nothing; size and maximised state still come back.
    if (platform.can_place_windows()) {
        // The saved size counts here even when it was too small to apply.
        if (auto monitors = platform.monitors()) {
            bool const on_a_monitor = std::ranges::any_of(*monitors, [&](platform::Rect const& monitor) {
                return overlaps_monitor(saved, monitor);
            });
            if (on_a_monitor)
                (void)window.set_position({ .x = saved.x, .y = saved.y });
        }
    }

    if (saved.maximized)
        (void)window.maximize();
}

}
