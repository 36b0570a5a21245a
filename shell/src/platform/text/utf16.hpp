// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::platform::text {

// Appends the UTF-16 code units of a UTF-8 text to `out`, each as two bytes,
// low byte first. Returns false, leaving `out` as it was in size, when the
// text is not valid UTF-8. Reserves the room it needs before writing, so a
// secret is never copied by a reallocation half way through.
bool append_utf16le(std::string_view utf8, std::vector<std::uint8_t>& out);

// Decodes little-endian UTF-16 strictly into UTF-8 appended to `out`: false
// for an odd byte count or an unpaired surrogate. Same reservation rule.
bool append_utf8_from_utf16le(std::span<std::uint8_t const> bytes, std::string& out);

}
