// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"

#include <memory>

namespace quorvale::app {

// The monotonic clock that focus-loss stamps and placement stamps are read
// from. Handed in, so the timing rules can be checked without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

// The steady clock of the system; lives for the whole process.
std::shared_ptr<Clock const> monotonic_clock();

// Time from `since` to `now`; a stamp later than now counts as no time at
// all, so a clock that reads earlier never makes something look old.
inline MonotonicClock::duration elapsed_since(Instant since, Instant now)
{
    return now > since ? now - since : MonotonicClock::duration::zero();
}

}
