// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <thread>

#include "time_scale.hpp"

namespace quorvale::test {

// Polls `condition` until it holds or `limit` passes, instead of sleeping
// blindly; answers whether it held. The default limit is generous because
// a loaded machine can be slow to get there; a held condition returns at once.
// The limit stretches with the time scale of the tree the test runs in.
template<typename F>
bool eventually(F&& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto const deadline = std::chrono::steady_clock::now() + scaled(limit);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}
