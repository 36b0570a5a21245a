// SPDX-License-Identifier: MIT
#include "app/setup_app.hpp"

#include "app/window_state/autosave_window_state.hpp"
#include "bundle/app_context.hpp"

#include "app_fixture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvale::app {
namespace {

using namespace test;
using namespace platform::fake;
namespace request = platform::fake::window_request;

// Runs setup_app on the fake platform and checks the window, the tray icon and the placement file
// that result. A test first prepares the saved file or a platform failure, then calls setup(), and
// afterwards plays the user through the window and the tray. The client's window state links these
// steps: setup stores the folder in it, window events leave a pending placement there, and the
// autosave, a close without a tray host or "Quit" may write that to disk.
platform::Rect const PRIMARY { .x = 0, .y = 0, .w = 1920, .h = 1080 };

class SetupApp : public testing::Test {
protected:
    // The monitors must be known before setup, because a saved placement is restored onto them.
    SetupApp() { f.platform.set_monitors({ PRIMARY }); }

    Result<> setup() { return setup_app(f.app, context_with_icon(), f.clock); }

    AppFixture f;
};

TEST_F(SetupApp, WithoutASavedPlacementShowsTheDefinedWindowAndWritesNothing)
{
    ASSERT_TRUE(setup());
    auto window = f.platform.window("main");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->spec().title, "Quorvale Chat");
    EXPECT_EQ(window->spec().size, (platform::Size { 1100, 760 }));
    EXPECT_EQ(window->spec().min_size, (platform::Size { 420, 540 }));
    EXPECT_FALSE(window->spec().visible) << "created hidden";
    // The window is created hidden and shown by a single request, so there is no moment at which
    // it could appear in the wrong place.
    EXPECT_EQ(window->requests(), (std::vector<WindowRequest> { request::Show {} }));
    EXPECT_TRUE(window->has_event_handler());
    EXPECT_EQ(f.client->window_state.get().state_dir, f.state_dir());
    // Starting alone does not even create the folder.
    EXPECT_FALSE(std::filesystem::exists(f.state_dir()));
}

TEST_F(SetupApp, RestoresSizePositionAndMaximisedStateBeforeShowing)
{
    // An x of -7 puts the window slightly off the left edge, but 1193 of its 1200 columns stay on
    // the monitor, so the position is kept as saved.
    write_text(f.state_file(), R"({"h":800,"maximized":true,"w":1200,"x":-7,"y":30})");
    ASSERT_TRUE(setup());
    // The order is part of the check. Size and position come before maximising so that they become
    // the rectangle to return to, and showing comes last so that the user sees no jump.
    std::vector<WindowRequest> const expected {
        request::SetContentSize { { 1200, 800 } },
        request::SetPosition { { -7, 30 } },
        request::Maximize {},
        request::Show {},
    };
    EXPECT_EQ(f.platform.window("main")->requests(), expected);
    EXPECT_FALSE(f.client->window_state.get().pending_placement) << "the read placement is not pending";
}

TEST_F(SetupApp, AFileThatIsNotAcceptedIsIgnoredAndLeftAsItIs)
{
    // Only "y" is missing here, yet size and maximised state are dropped too: a file is taken
    // whole or not at all.
    write_text(f.state_file(), R"({"h":800,"maximized":true,"w":1200,"x":-7})");
    ASSERT_TRUE(setup());
    EXPECT_EQ(f.platform.window("main")->requests(), (std::vector<WindowRequest> { request::Show {} }));
    EXPECT_EQ(file_text(f.state_file()), R"({"h":800,"maximized":true,"w":1200,"x":-7})");
}

TEST_F(SetupApp, WithoutADataFolderReadsTheWorkingFolderAndNeverWrites)
{
    // Declared before the working folder changes, and the old folder is set again before this one
    // is deleted at the end of the test.
    TempDir cwd;
    auto const old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    write_text(cwd.path() / "window-state.json", R"({"h":600,"maximized":false,"w":800,"x":1,"y":2})");
    // Without a configuration folder the state folder stays empty, so the bare file name resolves
    // against the working folder.
    f.platform.fail(PlatformOp::UserConfigDir);

    auto const done = setup();
    auto window = f.platform.window("main");
    // The move gives "Quit" something to save, which makes the unchanged file below meaningful.
    window->user_move({ 50, 50 });
    f.platform.tray()->choose("quit");
    // Done before the first assertion, since a failed ASSERT returns at once and would leave later
    // tests in a deleted folder.
    std::filesystem::current_path(old_cwd);

    ASSERT_TRUE(done);
    EXPECT_EQ(window->requests().front(), WindowRequest(request::SetContentSize { { 800, 600 } }));
    EXPECT_TRUE(f.client->window_state.get().state_dir.empty());
    EXPECT_EQ(file_text(cwd.path() / "window-state.json"), R"({"h":600,"maximized":false,"w":800,"x":1,"y":2})");
    EXPECT_EQ(f.platform.loop().exit_code(), 0);
}

TEST_F(SetupApp, PutsUpTheTrayIconAndKeepsItAfterReturning)
{
    ASSERT_TRUE(setup());
    auto tray = f.platform.tray();
    ASSERT_TRUE(tray);
    EXPECT_TRUE(tray->present());
    EXPECT_EQ(tray->spec().icon.rgba, (std::vector<std::uint8_t> { 9, 9, 9, 255 }));

    auto window = f.platform.window("main");
    // Focus decides the first double click: a visible window without it, and with no recent loss,
    // would be brought forward instead of hidden.
    window->user_focus(true);
    tray->double_click_left();
    EXPECT_FALSE(window->state().visible) << "the double click hid the focused window";
    tray->double_click_left();
    EXPECT_TRUE(window->state().visible) << "and brought it back";
}

TEST_F(SetupApp, TheWindowEventsReachTheHandlerAndTheAutosaveWritesThem)
{
    ASSERT_TRUE(setup());
    auto window = f.platform.window("main");
    window->user_close();
    EXPECT_FALSE(window->state().visible);
    EXPECT_TRUE(f.platform.tray()->present());

    window->set_state({ .visible = true, .normal = { 40, 50, 900, 700 } });
    window->user_move({ 40, 50 });
    // One millisecond past the settle time makes the save due. The write happens in the
    // background, so the file is polled for up to three seconds.
    f.clock->advance(SAVE_SETTLE_TIME + 1ms);
    EXPECT_TRUE(eventually([&] { return file_text(f.state_file()) == R"({"h":700,"maximized":false,"w":900,"x":40,"y":50})"; }, 3s));
}

TEST_F(SetupApp, WithoutATrayHostClosingEndsTheProgramAsQuitDoes)
{
    ASSERT_TRUE(setup());
    auto window = f.platform.window("main");
    auto tray = f.platform.tray();

    // No host shows the icon yet (a desktop without a tray): a hidden
    // window could not be reached, so a close would have to quit. A host
    // that appears takes that back: the close only hides.
    tray->set_embedded(false);
    tray->set_embedded(true);
    window->user_close();
    EXPECT_FALSE(window->state().visible);
    EXPECT_FALSE(f.platform.loop().exit_code());
    // Nothing had moved, so there was no pending placement to write.
    EXPECT_FALSE(file_text(f.state_file()));

    // The host goes away while a move is still settling: the close writes it
    // at once and ends with 0, exactly like "Quit".
    window->set_state({ .visible = true, .normal = { 70, 80, 900, 700 } });
    // The clock is not advanced after this move, so the autosave is not due and the file checked
    // below must come from the close itself.
    window->user_move({ 70, 80 });
    tray->set_embedded(false);
    window->clear_requests();
    window->user_close();
    EXPECT_EQ(f.platform.loop().exit_code(), 0);
    EXPECT_EQ(file_text(f.state_file()), R"({"h":700,"maximized":false,"w":900,"x":70,"y":80})");
    EXPECT_EQ(window->requests(), (std::vector<WindowRequest> {})) << "the window was left as it was";
}

TEST_F(SetupApp, AWindowThatCannotBeBuiltEndsSetupWithoutATray)
{
    f.platform.fail(PlatformOp::CreateWindow, "no display");
    auto const done = setup();
    ASSERT_FALSE(done);
    // The platform's message comes through setup unchanged.
    EXPECT_EQ(done.error().message, "no display");
    EXPECT_FALSE(f.platform.tray());
}

TEST_F(SetupApp, ATrayThatCannotBeBuiltEndsSetupAfterTheWindowWasShown)
{
    f.platform.fail(PlatformOp::CreateTray, "no tray");
    auto const done = setup();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "no tray");
    // The window is already shown when the tray fails, and no request to hide it follows.
    EXPECT_EQ(f.platform.window("main")->requests(), (std::vector<WindowRequest> { request::Show {} }));
}

TEST_F(SetupApp, NoWindowIconOrNoWindowDefinitionEndsSetup)
{
    EXPECT_FALSE(setup_app(f.app, bundle::AppContext {}, f.clock));
    // A fresh fixture keeps the first attempt from influencing the second.
    AppFixture other;
    auto context = context_with_icon();
    // The icon is present this time, so the failure comes from the missing window definition
    // alone.
    context.windows.clear();
    EXPECT_FALSE(setup_app(other.app, context, other.clock));
    EXPECT_FALSE(other.platform.window("main"));
}

}
}
