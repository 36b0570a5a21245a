// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvale::platform::text {

// One step through UTF-8 text: a well-formed scalar value (no overlongs, no
// surrogates, nothing above U+10FFFF) with its length, or, for an ill-formed
// sequence, the length of its longest valid prefix (at least 1), which
// counts as one replacement character.
struct Utf8Step {
    char32_t scalar { 0 };
    std::size_t length { 1 };
    bool valid { false };
};

// Reads the sequence that starts at `at`, which must be inside `bytes`.
Utf8Step read_utf8(std::string_view bytes, std::size_t at);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
// The same repair in place; text that is valid already (the usual case) is
// left as it is, without a copy.
void make_valid_utf8(std::string& text);

}
