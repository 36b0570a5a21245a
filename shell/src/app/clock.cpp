// SPDX-License-Identifier: MIT
#include "app/clock.hpp"

namespace quorvale::app {

namespace {

class SteadyClock final : public Clock {
public:
    Instant now() const override { return MonotonicClock::now(); }
};

}

std::shared_ptr<Clock const> monotonic_clock()
{
    // Built on the first call, with thread-safe initialisation; later calls share this instance,
    // so the returned pointer is never null.
    static auto const clock = std::make_shared<SteadyClock const>();
    return clock;
}

}
