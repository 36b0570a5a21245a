// SPDX-License-Identifier: MIT
#include "app/tray.hpp"

#include "app_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorvale::app {
namespace {

using namespace test;
using namespace platform::fake;
namespace request = platform::fake::window_request;
using platform::ClickKind;
using platform::MouseButton;
using platform::TrayClick;

// Checks how clicks on the tray icon and its menu move the main window between hidden and brought
// forward. A table sets the window's state, the age of the last focus loss and the click, calls
// toggle_main_window once and compares the recorded requests. The focus loss travels through the
// client's shared state and is measured against the fixture's clock. Further tests cover a missing
// window, a failed hide, the "open" item and the contents of the tray spec.
std::vector<WindowRequest> const BROUGHT_FORWARD { request::Show {}, request::Unminimize {}, request::Focus {} };
std::vector<WindowRequest> const HIDDEN { request::Hide {} };
std::vector<WindowRequest> const UNTOUCHED {};

TrayClick const LEFT_DOUBLE { MouseButton::Left, ClickKind::Double };

// One row of the decision table. A row that names no click uses a left double click, and a row
// without a focus loss leaves the client's stamp unset.
struct ToggleCase {
    char const* name;
    FakeWindowState window;
    // How long before the click the focus was lost; none: never.
    std::optional<MonotonicClock::duration> focus_lost_ago;
    TrayClick click { LEFT_DOUBLE };
    std::vector<WindowRequest> expected;
};

// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes. The
// name cannot serve as the test's name, since it contains spaces and punctuation, so the suite
// numbers its cases.
void PrintTo(ToggleCase const& c, std::ostream* out) { *out << c.name; }

class ToggleMainWindow : public testing::TestWithParam<ToggleCase> {
protected:
    // No event handler is set on this window, so changing its state stamps no focus loss. The only
    // stamp is the one the test writes.
    std::shared_ptr<FakeWindow> make_main_window()
    {
        auto created = f.platform.create_window(main_window_spec(), {});
        EXPECT_TRUE(created);
        return f.platform.window("main");
    }

    AppFixture f;
};

TEST_P(ToggleMainWindow, FollowsTheDecisionTable)
{
    auto const& c = GetParam();
    auto window = make_main_window();
    window->set_state(c.window);
    if (c.focus_lost_ago)
        f.client->focus_lost_at.set(f.clock->now() - *c.focus_lost_ago);

    // A click on the tray can itself take the focus from the window, so a recent loss counts as
    // still being in front. At 799 ms the window is hidden, at 800 ms it is brought forward. An
    // age of -3s puts the stamp three seconds ahead of the clock, which counts as no time passed.
    toggle_main_window(f.app, c.click, *f.clock);

    EXPECT_EQ(window->requests(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ToggleMainWindow,
    testing::Values(
        ToggleCase { .name = "hidden: brought forward", .window = { .visible = false }, .focus_lost_ago = 10ms, .expected = BROUGHT_FORWARD },
        ToggleCase { .name = "visible and focused: hidden", .window = { .visible = true, .focused = true }, .expected = HIDDEN },
        ToggleCase { .name = "visible, focus lost 799 ms ago: hidden", .window = { .visible = true }, .focus_lost_ago = 799ms, .expected = HIDDEN },
        ToggleCase { .name = "visible, focus lost exactly 800 ms ago: brought forward", .window = { .visible = true }, .focus_lost_ago = 800ms, .expected = BROUGHT_FORWARD },
        ToggleCase { .name = "visible, never lost the focus: brought forward", .window = { .visible = true }, .expected = BROUGHT_FORWARD },
        ToggleCase { .name = "focus loss stamped later than now counts as just now", .window = { .visible = true }, .focus_lost_ago = -3s, .expected = HIDDEN },
        ToggleCase { .name = "minimised counts as visible and is restored once the loss is old",
            .window = { .visible = true, .minimized = true }, .focus_lost_ago = 2s, .expected = BROUGHT_FORWARD },
        ToggleCase { .name = "minimised just now: hidden", .window = { .visible = true, .minimized = true }, .focus_lost_ago = 100ms, .expected = HIDDEN },
        ToggleCase { .name = "right double click: nothing", .window = { .visible = true, .focused = true }, .click = { MouseButton::Right, ClickKind::Double }, .expected = UNTOUCHED },
        ToggleCase { .name = "middle double click: nothing", .window = { .visible = false }, .click = { MouseButton::Middle, ClickKind::Double }, .expected = UNTOUCHED },
        ToggleCase { .name = "single left click: nothing", .window = { .visible = false }, .click = { MouseButton::Left, ClickKind::Single }, .expected = UNTOUCHED },
        ToggleCase { .name = "single right click: nothing", .window = { .visible = true, .focused = true }, .click = { MouseButton::Right, ClickKind::Single }, .expected = UNTOUCHED }),
    [](auto const& info) { return "case" + std::to_string(info.index); });

TEST(Tray, ADoubleClickWithoutAMainWindowDoesNothing)
{
    AppFixture f;
    // First with no window at all, then below with one under another label. Neither may fail, and
    // the other window must not be used instead.
    toggle_main_window(f.app, LEFT_DOUBLE, *f.clock);
    auto created = f.platform.create_window({ .label = "other" }, {});
    ASSERT_TRUE(created);
    toggle_main_window(f.app, LEFT_DOUBLE, *f.clock);
    EXPECT_TRUE(f.platform.window("other")->requests().empty());
}

TEST(Tray, AFailedHideIsIgnored)
{
    AppFixture f;
    ASSERT_TRUE(f.platform.create_window(main_window_spec(), {}));
    auto window = f.platform.window("main");
    window->set_state({ .visible = true, .focused = true });
    // The hide is still recorded, and the single entry shows that it is not repeated or replaced
    // by bringing the window forward.
    window->fail(WindowOp::Hide);
    toggle_main_window(f.app, LEFT_DOUBLE, *f.clock);
    EXPECT_EQ(window->requests(), HIDDEN);
}

TEST(Tray, OpenBringsTheWindowForward)
{
    AppFixture f;
    ASSERT_TRUE(f.platform.create_window(main_window_spec(), {}));
    auto window = f.platform.window("main");
    window->set_state({ .visible = true, .minimized = true });
    // The menu item gets no clock, so unlike the double click it does not depend on when the focus
    // was lost.
    on_tray_menu_event(f.app, "open");
    EXPECT_EQ(window->requests(), BROUGHT_FORWARD);
    EXPECT_FALSE(window->state().minimized);
    EXPECT_FALSE(f.platform.loop().exit_code());
}

TEST(Tray, TheSpecHasTheTwoItemsTooltipAndMenuOnRightClickOnly)
{
    AppFixture f;
    auto const spec = tray_spec(f.app, platform::Image { .width = 1, .height = 1, .rgba = { 1, 2, 3, 4 } }, f.clock);
    ASSERT_EQ(spec.menu.size(), 2u);
    EXPECT_EQ(spec.menu[0].id, "open");
    EXPECT_EQ(spec.menu[0].text, "Open Quorvale Chat");
    EXPECT_EQ(spec.menu[1].id, "quit");
    EXPECT_EQ(spec.menu[1].text, "Quit");
    EXPECT_EQ(spec.tooltip, "Quorvale Chat \xE2\x80\x94 stays available when closed");
    // The size counts bytes: 13 for the name, 3 for the dash in UTF-8, 2 for the spaces around it
    // and 27 for the rest make 45, although only 43 characters are shown.
    EXPECT_EQ(spec.tooltip.size(), 45u);
    // A menu on the left button would get in the way of the left double click that toggles the
    // window.
    EXPECT_FALSE(spec.menu_on_left_click);
    EXPECT_EQ(spec.icon.rgba, (std::vector<std::uint8_t> { 1, 2, 3, 4 }));
}

}
}
