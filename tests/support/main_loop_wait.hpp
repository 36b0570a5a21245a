// SPDX-License-Identifier: MIT
#pragma once

#include "time_scale.hpp"

#include <glib.h>

#include <chrono>
#include <functional>

namespace quorvale::test {

// Iterates the main context until `done` holds or the (scaled) time is up;
// the loop is stepped by hand so work posted between two waits still runs in
// the next one. A tick wakes it now and then to look at `done` again. The
// tick runs below every other source: an iteration runs only the ready
// sources of the highest priority, and GTK's redraws and WebKit's messages
// run below the default one, so a tick at that priority, due again after
// each check that took longer than its interval (a window's pixels read on a
// busy machine), left them no turn and a loaded page undrawn.
inline bool iterate_until(std::function<bool()> const& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto const deadline = std::chrono::steady_clock::now() + scaled(timeout);
    auto const tick = g_timeout_add_full(G_PRIORITY_LOW, 10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ok = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

}
