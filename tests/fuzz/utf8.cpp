// SPDX-License-Identifier: MIT
// UTF-8 repair and the UTF-16 encoder: repaired text is valid, repairing it
// again changes nothing, valid text passes unchanged, and valid text goes
// to UTF-16 and back to the same bytes; UTF-16 that decodes goes back to
// the same units.
#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace quorvale;

namespace {

bool valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto const step = platform::text::read_utf8(text, at);
        if (!step.valid || step.length == 0)
            return false;
        at += step.length;
    }
    return true;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    auto const repaired = platform::text::to_valid_utf8(bytes);
    FUZZ_CHECK(valid_utf8(repaired));
    FUZZ_CHECK(platform::text::to_valid_utf8(repaired) == repaired);
    std::string in_place(bytes);
    platform::text::make_valid_utf8(in_place);
    FUZZ_CHECK(in_place == repaired);
    bool const was_valid = valid_utf8(bytes);
    if (was_valid)
        FUZZ_CHECK(repaired == bytes);

    std::vector<std::uint8_t> units;
    FUZZ_CHECK(platform::text::append_utf16le(bytes, units).has_value() == was_valid);
    if (!was_valid)
        FUZZ_CHECK(units.empty());
    std::vector<std::uint8_t> repaired_units;
    FUZZ_CHECK(platform::text::append_utf16le(repaired, repaired_units));
    std::string back;
    FUZZ_CHECK(platform::text::append_utf8_from_utf16le(repaired_units, back));
    FUZZ_CHECK(back == repaired);

    // The same bytes taken as UTF-16: strict, and reversible when accepted.
    std::string decoded;
    if (platform::text::append_utf8_from_utf16le(std::span(data, size), decoded)) {
        FUZZ_CHECK(valid_utf8(decoded));
        std::vector<std::uint8_t> again;
        FUZZ_CHECK(platform::text::append_utf16le(decoded, again));
        FUZZ_CHECK(again == std::vector<std::uint8_t>(data, data + size));
    }
    return 0;
}
