// SPDX-License-Identifier: MIT
#pragma once

#include "core/instant.hpp"
#include "core/placement.hpp"

#include <filesystem>
#include <optional>

namespace quorvale {

// A placement captured from the window and not yet written, with the time
// it was taken.
struct PendingPlacement {
    Placement placement;
    Instant save_pending_since;
};

// The shell's window state: where window-state.json lives (empty when
// nowhere) and the placement waiting to be saved.
struct WindowState {
    std::filesystem::path state_dir;
    std::optional<PendingPlacement> pending_placement;
};

}
