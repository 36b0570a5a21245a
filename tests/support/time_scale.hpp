// SPDX-License-Identifier: MIT
#pragma once

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvale::test {

// How much longer than usual the tests' time limits are, from
// QUORVALE_TEST_TIME_SCALE (1 when unset). The sanitizer trees set it: their
// unoptimised, instrumented programs reach the same conditions, only later.
// A value that is no number of at least 1 ends the test process, so that a
// mistyped setting never passes for the usual limits.
inline double time_scale()
{
    static double const scale = [] {
        char const* text = std::getenv("QUORVALE_TEST_TIME_SCALE");
        if (!text || !*text)
            return 1.0;
        std::string_view const view(text);
        double value = 0;
        auto const [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
        if (error != std::errc() || end != view.data() + view.size() || !(value >= 1 && value <= 100)) {
            std::fprintf(stderr, "QUORVALE_TEST_TIME_SCALE must be a number from 1 to 100, not \"%s\"\n", text);
            std::exit(2);
        }
        return value;
    }();
    return scale;
}

// `limit` stretched by the time scale.
template<typename Rep, typename Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> limit)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double, std::milli>(limit) * time_scale());
}

}
