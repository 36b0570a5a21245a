// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace quorvale {

// The main window's restored rectangle and state, as window-state.json keeps it.
struct Placement {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::uint32_t w { 0 };
    std::uint32_t h { 0 };
    bool maximized { false };
    bool operator==(Placement const&) const = default;
};

}
