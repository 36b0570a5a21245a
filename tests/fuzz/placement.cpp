// SPDX-License-Identifier: MIT
// The window-state reader: whatever it accepts (object or array form) is
// written by the writer as a text the reader gives back the same placement
// for, and that text does not change when written again.
#include "app/window_state/placement_format.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace quorvale;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto const placement = app::read_placement(text);
    if (!placement)
        return 0;
    auto const written = app::placement_text(*placement);
    auto const again = app::read_placement(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *placement);
    FUZZ_CHECK(app::placement_text(*again) == written);
    return 0;
}
