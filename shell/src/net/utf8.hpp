// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvale::net {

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

}
