// SPDX-License-Identifier: MIT
#include "app/handle_window_event.hpp"
#include "app/second_instance.hpp"

#include "app_fixture.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorvale::app {
namespace {

using namespace test;
using namespace platform::fake;
namespace request = platform::fake::window_request;

// Plays user actions on a fake window and checks what the program asks of it in return. The
// fixture creates the window labelled "main" and routes its events into handle_window_event. A
// test then acts as the user or calls show_main_window, and reads the recorded requests, the
// window's state and the shared client state. Requests are compared as whole lists, so a missing,
// extra or reordered one fails the test.
std::vector<WindowRequest> const BROUGHT_FORWARD { request::Show {}, request::Unminimize {}, request::Focus {} };

class MainWindow : public testing::Test {
protected:
    MainWindow()
    {
        EXPECT_TRUE(f.platform.create_window(main_window_spec(), {}));
        window = f.platform.window("main");
        // The handler reaches the window, the client and the clock through the fixture, so events
        // may only be fired while the fixture is alive.
        window->set_event_handler([this](platform::WindowEvent const& event) { handle_window_event(*window, *f.client, event, *f.clock); });
    }

    AppFixture f;
    std::shared_ptr<FakeWindow> window;
};

TEST_F(MainWindow, IsFoundByItsLabelOnly)
{
    EXPECT_EQ(f.app.main_window(), window);
    AppFixture other;
    // A window does exist here, so the null result below comes from its label and not from an
    // empty platform.
    ASSERT_TRUE(other.platform.create_window({ .label = "settings" }, {}));
    EXPECT_EQ(other.app.main_window(), nullptr);
}

TEST_F(MainWindow, CloseHidesTheWindowAndNothingEnds)
{
    window->set_state({ .visible = true, .focused = true });
    window->user_close();
    EXPECT_EQ(window->requests(), (std::vector<WindowRequest> { request::Hide {} }));
    EXPECT_FALSE(window->state().visible);
    EXPECT_FALSE(f.platform.loop().exit_code());
}

TEST_F(MainWindow, AFailedHideOnCloseIsIgnored)
{
    // The refused request is still recorded, which lets the test see that hiding was tried once
    // and that nothing else followed.
    window->fail(WindowOp::Hide);
    window->user_close();
    EXPECT_EQ(window->requests(), (std::vector<WindowRequest> { request::Hide {} }));
}

TEST_F(MainWindow, FocusLossIsStampedAndAGainLeavesTheStamp)
{
    EXPECT_FALSE(f.client->focus_lost_at.get());
    window->user_focus(true);
    EXPECT_FALSE(f.client->focus_lost_at.get());
    window->user_focus(false);
    // The clock moves only by advance(), so the stamp can be compared for equality without a
    // tolerance.
    auto const lost = f.clock->now();
    EXPECT_EQ(f.client->focus_lost_at.get(), lost);
    f.clock->advance(300ms);
    window->user_focus(true);
    EXPECT_EQ(f.client->focus_lost_at.get(), lost);
    window->user_focus(false);
    // Gaining the focus at +300 ms kept the first stamp, and the second loss at that same moment
    // replaces it.
    EXPECT_EQ(f.client->focus_lost_at.get(), lost + 300ms);
}

TEST_F(MainWindow, MovesAndResizesCaptureTheWindowsPlacementNotTheEvents)
{
    window->set_state({ .visible = true, .normal = { 5, 6, 800, 600 } });
    // The event says 999, 999 while the window itself says 5, 6 at 800 by 600. The captured
    // placement must be the latter.
    window->fire(platform::window_event::Moved { { 999, 999 } });
    auto pending = f.client->window_state.get().pending_placement;
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->placement, (Placement { .x = 5, .y = 6, .w = 800, .h = 600 }));

    f.clock->advance(50ms);
    window->user_maximize();
    pending = f.client->window_state.get().pending_placement;
    ASSERT_TRUE(pending);
    // Maximising keeps the normal rectangle and only sets the flag, so the size to return to is
    // not lost.
    EXPECT_EQ(pending->placement, (Placement { .x = 5, .y = 6, .w = 800, .h = 600, .maximized = true }));
    // The second change came 50 ms after the first and moved the stamp with it, so the wait before
    // saving starts again with each of them.
    EXPECT_EQ(pending->save_pending_since, f.clock->now());
}

TEST_F(MainWindow, ShowBringsBackAMinimisedOrHiddenWindow)
{
    window->set_state({ .visible = true, .minimized = true });
    f.app.show_main_window();
    EXPECT_EQ(window->requests(), BROUGHT_FORWARD);
    auto state = window->state();
    EXPECT_TRUE(state.visible && !state.minimized && state.focused);

    // Without this the second comparison would also see the three requests of the first call.
    window->clear_requests();
    window->set_state({ .visible = false });
    f.app.show_main_window();
    EXPECT_EQ(window->requests(), BROUGHT_FORWARD);
    state = window->state();
    EXPECT_TRUE(state.visible && state.focused);
}

TEST_F(MainWindow, EveryShowStepRunsWhenAnEarlierOneFails)
{
    window->fail(WindowOp::Show);
    window->fail(WindowOp::Unminimize);
    f.app.show_main_window();
    EXPECT_EQ(window->requests(), BROUGHT_FORWARD);
}

TEST_F(MainWindow, ShowFromAWorkerThreadRunsOnTheMainThread)
{
    // Joining before the loop has run also shows that the call does not wait for the main thread.
    // If it did, this would hang.
    std::thread([&] { f.app.show_main_window(); }).join();
    EXPECT_TRUE(window->requests().empty()) << "nothing touched the window off the main thread";
    // The test's own thread stands in for the main thread, and the posted work runs only here.
    f.platform.loop().run_pending();
    EXPECT_EQ(window->requests(), BROUGHT_FORWARD);
}

TEST_F(MainWindow, ASecondLaunchBringsTheWindowForwardWhateverItsArguments)
{
    window->set_state({ .visible = false });
    on_second_instance(f.app, { "quorvale-chat", "--anything", "https://example.invalid/" });
    EXPECT_EQ(window->requests(), BROUGHT_FORWARD);
    EXPECT_FALSE(f.platform.loop().exit_code());
}

}
}
