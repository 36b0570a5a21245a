// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace quorvale {

// Every stamp the program keeps is read from the monotonic clock, which
// neither jumps with the wall clock nor goes back.
using MonotonicClock = std::chrono::steady_clock;
using Instant = MonotonicClock::time_point;

}
