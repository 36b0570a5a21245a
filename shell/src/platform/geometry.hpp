// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace quorvale::platform {

// Physical pixels in the virtual-screen space that positions are set in.
struct Rect {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::uint32_t w { 0 };
    std::uint32_t h { 0 };
    bool operator==(Rect const&) const = default;
};

struct Size {
    std::uint32_t w { 0 };
    std::uint32_t h { 0 };
    bool operator==(Size const&) const = default;
};

struct Position {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    bool operator==(Position const&) const = default;
};

}
