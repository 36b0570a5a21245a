// SPDX-License-Identifier: MIT
#pragma once

#include "core/placement.hpp"
#include "platform/error.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quorvale::app {

// One field of window-state.json and the member of Placement it fills.
// A signed position takes any 32-bit signed integer, a size any 32-bit
// unsigned one, a flag true or false.
struct PlacementField {
    std::string_view key;
    std::variant<std::int32_t Placement::*, std::uint32_t Placement::*, bool Placement::*> member;
};

// The file's fields, the only list of them: the reader and the writer both
// go by it. A file holds them as an object under these keys (in any order;
// written in byte order of the keys), or as an array of exactly these
// values in exactly this order.
inline constexpr auto PLACEMENT_FIELDS = std::to_array<PlacementField>({
    { "x", &Placement::x },
    { "y", &Placement::y },
    { "w", &Placement::w },
    { "h", &Placement::h },
    { "maximized", &Placement::maximized },
});

// Reads the whole text of window-state.json. Anything that is not exactly
// one well-formed placement fails (Invalid); the caller then restores
// nothing, so a damaged or foreign file only costs the restored placement
// and is never repaired or reported.
Result<Placement> read_placement(std::string_view text);

// The text that window-state.json holds: one compact JSON object with its
// keys in byte order, no blanks, no final line break.
std::string placement_text(Placement const&);

}
