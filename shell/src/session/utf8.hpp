// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace quorvale::session {

// UTF-8 decode with replacement, as browsers decode a body: each maximal
// ill-formed subsequence becomes one U+FFFD. Valid text comes back unchanged.
std::string decode_utf8_lossy(std::string bytes);

}
