// SPDX-License-Identifier: MIT
#pragma once

#include "core/placement.hpp"

#include <cstdint>

namespace quorvale::app::testing_support {

// The placement that the placement saver writes as save `index` of round
// `round`: its position names both, so a file read back tells which save
// it holds and whether every other field belongs to that save. Every one
// lies on a 1920 by 1080 primary monitor and is large enough to be restored.
inline Placement saved_placement(std::uint32_t round, std::uint32_t index)
{
    return Placement {
        .x = static_cast<std::int32_t>(index),
        .y = static_cast<std::int32_t>(round),
        .w = 420 + (index * 7 + round) % 1000,
        .h = 540 + (index * 13 + round) % 500,
        .maximized = (index + round) % 3 == 0,
    };
}

inline constexpr std::uint32_t SAVES_PER_CYCLE = 1000;

}
