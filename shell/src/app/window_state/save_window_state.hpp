// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "core/client.hpp"

namespace quorvale::app {

// The one writer of window-state.json. Takes the pending placement (it is
// gone afterwards whatever happens) and, when there was one and the state
// folder is known, writes it through window-state.json.tmp and a rename.
// Holds the window_state lock for the whole write, so a capture or a second
// save waits for it. Failures are dropped: the next capture tries again.
void save_window_state(Client& client);
void save_window_state(AppHandle const& app);

}
