// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvale::net {

// Base64 with the URL and file-name safe alphabet ("-" and "_" in place of
// "+" and "/") and without "=" padding: n bytes give 4*(n/3) characters plus
// 2 or 3 for a remainder of one or two bytes.
std::string base64url_encode(std::span<unsigned char const> bytes);
std::string base64url_encode(std::string_view bytes);

}
