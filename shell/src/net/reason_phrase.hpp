// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvale::net {

// The registered reason phrase of an HTTP status; empty for a code that has
// none in the list.
std::string_view reason_phrase(std::uint16_t status);

// "401 Unauthorized", or "299 <unknown status code>".
std::string status_text(std::uint16_t status);

}
