// SPDX-License-Identifier: MIT
#include "app/window_state/restore_placement.hpp"

#include "../app_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quorvale::app {
namespace {

using namespace platform::fake;
namespace request = platform::fake::window_request;
using test::main_window_spec;

// Runs `restore_placement` against a fake platform and window and compares the exact list of
// requests the window received. The saved size, the position and the maximised state are decided
// separately and requested in that order. The size needs a minimum, the position needs a monitor
// that the saved rectangle overlaps and a desktop that lets windows be placed, and maximising
// depends on the saved flag alone. The last two tests make single steps fail and check that the
// remaining ones still happen.
platform::Rect const PRIMARY { .x = 0, .y = 0, .w = 1920, .h = 1080 };
// Ends at x 0, exactly where the primary monitor begins, so the two neither overlap nor leave a
// gap.
platform::Rect const LEFT_OF_PRIMARY { .x = -1280, .y = 0, .w = 1280, .h = 1024 };

struct RestoreCase {
    char const* name;
    Placement saved;
    // Most cases need just the primary monitor; an explicit empty list stands for a desktop that
    // reports none.
    std::vector<platform::Rect> monitors { PRIMARY };
    // The order counts, and an empty list means that the window must be left untouched.
    std::vector<WindowRequest> expected;
    // Designated initialisers follow the order of declaration, so a case that sets this must do so
    // after `expected`.
    bool can_place { true };
};

void PrintTo(RestoreCase const& c, std::ostream* out) { *out << c.name; }

class RestorePlacement : public testing::TestWithParam<RestoreCase> { };

TEST_P(RestorePlacement, AppliesSizePositionAndMaximiseByTheRules)
{
    auto const& c = GetParam();
    FakePlatform platform;
    // Monitors and placing ability are set before the restore, which consults them during the
    // call.
    platform.set_monitors(c.monitors);
    platform.set_can_place_windows(c.can_place);
    FakeWindow window(main_window_spec(), {});

    restore_placement(window, c.saved, platform);

    // Comparing the whole list also catches extra, repeated and reordered requests, not just
    // missing ones.
    EXPECT_EQ(window.requests(), c.expected);
}

// As a width at x -100, the right edge in 32 bits becomes -101, which is left of the left edge, so
// the rectangle overlaps no monitor. The overlap test thus uses the saved width, not the clamped
// one: clamped, the edge would lie far to the right and match.
constexpr auto U32_MAX = std::numeric_limits<std::uint32_t>::max();
// A monitor at I32_MAX - 1000 with width 2000 ends at 2147484647, which wraps to -2147482649, so a
// window at x 0 does not count as lying on it.
constexpr auto I32_MAX = std::numeric_limits<std::int32_t>::max();
// The largest signed value in an unsigned type, because saved sizes are unsigned. A size of
// 2147483648 is requested as 2147483647, while at x -100 its right edge, 2147483548, still fits,
// so the position is kept.
constexpr std::uint32_t TOOLKIT_MAX = I32_MAX;

// The minimum is inclusive: 420 by 540 is applied, while a width of 419 or a height of 539 drops
// the size request as a whole. The saved size still decides the overlap, even when it is not
// applied. With x -418 and width 419 the right edge is 1, one pixel inside the primary monitor,
// and the window is placed; with x -419 it is 0, and touching edges do not count. All four edges
// are tested this way. One overlapping monitor is enough, wherever it stands in the list.
INSTANTIATE_TEST_SUITE_P(Rules, RestorePlacement,
    testing::Values(
        RestoreCase { .name = "width 419 keeps the size but still places",
            .saved = { .x = 100, .y = 50, .w = 419, .h = 800 },
            .expected = { request::SetPosition { { 100, 50 } } } },
        RestoreCase { .name = "height 539 keeps the size but still places",
            .saved = { .x = 100, .y = 50, .w = 800, .h = 539 },
            .expected = { request::SetPosition { { 100, 50 } } } },
        RestoreCase { .name = "420 by 540 is applied as the content size",
            .saved = { .x = 100, .y = 50, .w = 420, .h = 540 },
            .expected = { request::SetContentSize { { 420, 540 } }, request::SetPosition { { 100, 50 } } } },
        RestoreCase { .name = "the width 419 counts in the monitor test: right edge 419 past the left edge is on it",
            .saved = { .x = -418, .y = 50, .w = 419, .h = 800 },
            .expected = { request::SetPosition { { -418, 50 } } } },
        RestoreCase { .name = "the unapplied width 419 still decides: its right edge on the monitor's left edge is off it",
            .saved = { .x = -419, .y = 50, .w = 419, .h = 800 },
            .expected = {} },
        RestoreCase { .name = "the unapplied height 539 still decides: its bottom edge on the monitor's top edge is off it",
            .saved = { .x = 100, .y = -539, .w = 800, .h = 539 },
            .expected = {} },
        RestoreCase { .name = "right edge touching the monitor's left edge is not on it",
            .saved = { .x = -1200, .y = 50, .w = 1200, .h = 800 },
            .expected = { request::SetContentSize { { 1200, 800 } } } },
        RestoreCase { .name = "one pixel over the left edge is on it",
            .saved = { .x = -1199, .y = 50, .w = 1200, .h = 800 },
            .expected = { request::SetContentSize { { 1200, 800 } }, request::SetPosition { { -1199, 50 } } } },
        RestoreCase { .name = "left edge at the monitor's right edge is not on it",
            .saved = { .x = 1920, .y = 50, .w = 1200, .h = 800 },
            .expected = { request::SetContentSize { { 1200, 800 } } } },
        RestoreCase { .name = "bottom edge touching the monitor's top edge is not on it",
            .saved = { .x = 10, .y = -800, .w = 1200, .h = 800 },
            .expected = { request::SetContentSize { { 1200, 800 } } } },
        RestoreCase { .name = "top edge at the monitor's bottom edge is not on it",
            .saved = { .x = 10, .y = 1080, .w = 1200, .h = 800 },
            .expected = { request::SetContentSize { { 1200, 800 } } } },
        RestoreCase { .name = "partly on a monitor left of the primary one keeps the negative x",
            .saved = { .x = -1000, .y = 100, .w = 1200, .h = 800 },
            .monitors = { PRIMARY, LEFT_OF_PRIMARY },
            .expected = { request::SetContentSize { { 1200, 800 } }, request::SetPosition { { -1000, 100 } } } },
        RestoreCase { .name = "a monitor that is gone: size and maximise, no position",
            .saved = { .x = -1000, .y = 100, .w = 600, .h = 600, .maximized = true },
            .monitors = { PRIMARY },
            .expected = { request::SetContentSize { { 600, 600 } }, request::Maximize {} } },
        RestoreCase { .name = "no monitors at all: no position",
            .saved = { .x = 10, .y = 10, .w = 600, .h = 600 },
            .monitors = {},
            .expected = { request::SetContentSize { { 600, 600 } } } },
        RestoreCase { .name = "maximised with a small size: only placed and maximised",
            .saved = { .x = 10, .y = 10, .w = 100, .h = 100, .maximized = true },
            .expected = { request::SetPosition { { 10, 10 } }, request::Maximize {} } },
        RestoreCase { .name = "a width past 32 bits wraps the right edge below the left, so it is on no monitor",
            .saved = { .x = -100, .y = 10, .w = U32_MAX, .h = 600 },
            .expected = { request::SetContentSize { { TOOLKIT_MAX, 600 } } } },
        RestoreCase { .name = "a monitor whose right edge wraps past 2^31 matches nothing at x 0",
            .saved = { .x = 0, .y = 0, .w = 800, .h = 600 },
            .monitors = { { .x = I32_MAX - 1000, .y = 0, .w = 2000, .h = 1080 } },
            .expected = { request::SetContentSize { { 800, 600 } } } },
        RestoreCase { .name = "sizes beyond the toolkit's signed range are clamped, not wrapped",
            .saved = { .x = -100, .y = -100, .w = 2147483648u, .h = 2147483648u },
            .expected = { request::SetContentSize { { TOOLKIT_MAX, TOOLKIT_MAX } }, request::SetPosition { { -100, -100 } } } },
        RestoreCase { .name = "the first matching monitor is enough",
            .saved = { .x = 100, .y = 100, .w = 800, .h = 600, .maximized = true },
            .monitors = { LEFT_OF_PRIMARY, PRIMARY },
            .expected = { request::SetContentSize { { 800, 600 } }, request::SetPosition { { 100, 100 } }, request::Maximize {} } },
        RestoreCase { .name = "where the desktop places windows itself: size and maximise only",
            .saved = { .x = 100, .y = 100, .w = 800, .h = 600, .maximized = true },
            .expected = { request::SetContentSize { { 800, 600 } }, request::Maximize {} },
            .can_place = false }),
    [](auto const& info) { return "case" + std::to_string(info.index); });

TEST(RestorePlacementFailures, AFailingRequestDoesNotStopTheOthers)
{
    FakePlatform platform;
    platform.set_monitors({ PRIMARY });
    FakeWindow window(main_window_spec(), {});
    // Both requests ahead of maximising fail. The fake records them all the same, so the expected
    // list is that of a full success.
    window.fail(WindowOp::SetContentSize);
    window.fail(WindowOp::SetPosition);

    restore_placement(window, { .x = 5, .y = 6, .w = 800, .h = 600, .maximized = true }, platform);

    std::vector<WindowRequest> const expected { request::SetContentSize { { 800, 600 } }, request::SetPosition { { 5, 6 } }, request::Maximize {} };
    EXPECT_EQ(window.requests(), expected);
}

TEST(RestorePlacementFailures, NoMonitorListMeansNoPositionButStillMaximised)
{
    FakePlatform platform;
    // A monitor that would match is set before the query is made to fail, so the missing position
    // can come only from the failure and not from the rectangle.
    platform.set_monitors({ PRIMARY });
    platform.fail(PlatformOp::Monitors);
    FakeWindow window(main_window_spec(), {});

    restore_placement(window, { .x = 5, .y = 6, .w = 800, .h = 600, .maximized = true }, platform);

    // A failed query acts like an empty monitor list: the size and the maximised state do not
    // depend on monitors and are still requested.
    std::vector<WindowRequest> const expected { request::SetContentSize { { 800, 600 } }, request::Maximize {} };
    EXPECT_EQ(window.requests(), expected);
}

}
}
