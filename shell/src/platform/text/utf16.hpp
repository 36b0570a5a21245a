// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::platform::text {

// Appends the UTF-16 code units of a UTF-8 text to `out`, each as two bytes,
// low byte first. Fails (Invalid), leaving `out` as it was in size, when the
// text is not valid UTF-8. Reserves the room it needs before writing, so a
// secret is never copied by a reallocation half way through.
Result<> append_utf16le(std::string_view utf8, std::vector<std::uint8_t>& out);

// Decodes little-endian UTF-16 strictly into UTF-8 appended to `out`; fails
// (Invalid) for an odd byte count or an unpaired surrogate, leaving `out` as
// it was in size. Same reservation rule.
Result<> append_utf8_from_utf16le(std::span<std::uint8_t const> bytes, std::string& out);

}
