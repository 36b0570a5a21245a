// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace quorvale {

// The limit that each single call to the chat server sets for itself:
// connecting, the answer's head and the reading of its whole body.
inline constexpr std::chrono::milliseconds SERVER_CALL_TIMEOUT = std::chrono::seconds(20);

}
