// SPDX-License-Identifier: MIT
#include "app/window_state/save_window_state.hpp"

#include "app/window_state/placement_format.hpp"
#include "app/window_state/state_file.hpp"

#include <utility>

namespace quorvale::app {

void save_window_state(Client& client)
{
    client.window_state.with([](WindowState& state) {
        auto pending = std::exchange(state.pending_placement, std::nullopt);
        if (!pending || state.state_dir.empty())
            return;
        // A failed write loses this placement on purpose: the next move or
        // resize records a fresh one.
        (void)replace_file(state.state_dir, STATE_FILE_NAME, STATE_TEMP_FILE_NAME, placement_text(pending->placement));
    });
}

void save_window_state(AppHandle const& app)
{
    save_window_state(*app.client());
}

}
