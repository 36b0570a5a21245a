// SPDX-License-Identifier: MIT
#include "app/window_state/autosave_window_state.hpp"
#include "app/window_state/capture_placement.hpp"
#include "app/window_state/placement_format.hpp"
#include "app/window_state/save_window_state.hpp"
#include "app/tray.hpp"

#include "../app_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvale::app {
namespace {

using namespace test;
using namespace platform::fake;

// Drives placement capture, autosave and quit against a fake window and a hand-set clock, and
// judges them by the state file on disk. A capture stores the window's placement with a time stamp
// in the client's shared window state. From there `autosave_check` writes it once it has rested
// longer than the settle time, while `save_window_state` and the tray's quit entry write it at
// once, and a save clears the pending placement even when the write fails. Capture and save take
// the same lock, so the folder must be set and the window moved before a save can have any effect.
// The last test runs the real timed loop instead of calling the check by hand.
class PlacementPersistence : public testing::Test {
protected:
    PlacementPersistence()
    {
        // The save takes its folder from the shared state, so this has to run before any test
        // body. It stores the path alone and does not create the folder; the test for quitting
        // with nothing pending relies on the folder being absent.
        f.client->window_state.with([&](WindowState& state) { state.state_dir = f.state_dir(); });
    }

    // The user moves the window to `normal`; the capture happens as the
    // event handler would do it.
    void move_to(platform::Rect normal, bool maximized = false)
    {
        // The state is read, changed and set back, so fields not named here, such as the
        // visibility, keep their values.
        auto state = window.state();
        state.normal = normal;
        state.maximized = maximized;
        window.set_state(state);
        capture_placement(window, *f.client, *f.clock);
    }

    // A missing file and a text the reader refuses both give nullopt, so a comparison with a
    // placement fails in either case.
    std::optional<Placement> saved() const
    {
        auto text = file_text(f.state_file());
        if (!text)
            return std::nullopt;
        auto const read = read_placement(*text);
        return read ? std::optional(*read) : std::nullopt;
    }

    // Looks at the shared state and not at the file: true from a capture until a save takes the
    // placement.
    bool pending() { return f.client->window_state.get().pending_placement.has_value(); }

    AppFixture f;
    FakeWindow window { main_window_spec(), {} };
};

TEST_F(PlacementPersistence, CaptureTakesTheWindowsOwnRectangleAndTheTime)
{
    // Maximised together with a normal rectangle: the capture must keep 1100 by 760, the size to
    // return to, and carry the maximised state as a separate flag.
    move_to({ .x = -7, .y = 3, .w = 1100, .h = 760 }, true);
    auto const pending = f.client->window_state.get().pending_placement;
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->placement, (Placement { .x = -7, .y = 3, .w = 1100, .h = 760, .maximized = true }));
    EXPECT_EQ(pending->save_pending_since, f.clock->now());
}

TEST_F(PlacementPersistence, MinimisedFromMaximisedIsCapturedAsMaximised)
{
    // The order matters: the window is maximised first and minimised afterwards, so the flag must
    // survive the minimising.
    window.set_state({ .visible = true, .maximized = true, .normal = { 10, 20, 800, 600 } });
    window.user_minimize();
    capture_placement(window, *f.client, *f.clock);
    auto const pending = f.client->window_state.get().pending_placement;
    ASSERT_TRUE(pending);
    EXPECT_TRUE(pending->placement.maximized);
}

TEST_F(PlacementPersistence, AWindowThatCannotTellItsPlacementKeepsTheEarlierOne)
{
    move_to({ .x = 1, .y = 2, .w = 800, .h = 600 });
    auto const before = f.client->window_state.get().pending_placement;
    window.fail(WindowOp::Placement);
    // Without this step a capture that wrongly renewed the stamp would store the same time, and
    // the last expectation could not tell.
    f.clock->advance(100ms);
    capture_placement(window, *f.client, *f.clock);
    auto const after = f.client->window_state.get().pending_placement;
    ASSERT_TRUE(after);
    EXPECT_EQ(after->placement, before->placement);
    EXPECT_EQ(after->save_pending_since, before->save_pending_since);
}

TEST_F(PlacementPersistence, AWindowMovedEvery300msIsWrittenOnlyOnceItRests)
{
    // Moves at 0, 300, ... 2700 ms; checks every 500 ms. Every check during
    // the moves finds a placement at most 300 ms old.
    auto const start = f.clock->now();
    int next_move = 0;
    int next_check = 500;
    int moves = 0;
    // Each round does one thing, a move or a check, whichever comes first in time. The checks at
    // 500, 1000, 1500, 2000, 2500 and 3000 ms find placements aged 200, 100, 0, 200, 100 and 300
    // ms, so none of them writes; the one at 3500 ms finds 800 ms.
    while (next_check <= 4000) {
        // On a tie the move goes first: at 1500 ms the window moves and the check then sees an age
        // of 0.
        if (next_move <= 2700 && next_move <= next_check) {
            f.clock->set(start + std::chrono::milliseconds(next_move));
            move_to({ .x = moves, .y = 2 * moves, .w = 800, .h = 600 });
            ++moves;
            next_move += 300;
            continue;
        }
        f.clock->set(start + std::chrono::milliseconds(next_check));
        autosave_check(*f.client, *f.clock);
        if (next_check <= 3000) {
            EXPECT_FALSE(std::filesystem::exists(f.state_file())) << "written at " << next_check << " ms";
        }
        if (next_check == 3500) {
            // Moves from 0 to 2700 ms in steps of 300 make ten, so `last` is 9 and the file must
            // hold x 9 and y 18, the final position and no earlier one.
            int const last = moves - 1;
            EXPECT_EQ(saved(), (Placement { .x = last, .y = 2 * last, .w = 800, .h = 600 })) << "rested 800 ms";
        }
        next_check += 500;
    }
    EXPECT_FALSE(pending());
}

TEST_F(PlacementPersistence, ExactlyTheSettleTimeIsNotDueOneMillisecondMoreIs)
{
    move_to({ .x = 1, .y = 2, .w = 800, .h = 600 });
    // The limit itself does not count as rested: an age of 400 ms leaves the placement pending,
    // and 401 ms makes it due.
    f.clock->advance(400ms);
    EXPECT_FALSE(placement_due(*f.client, *f.clock));
    autosave_check(*f.client, *f.clock);
    EXPECT_FALSE(std::filesystem::exists(f.state_file()));
    EXPECT_TRUE(pending());

    f.clock->advance(1ms);
    EXPECT_TRUE(placement_due(*f.client, *f.clock));
    autosave_check(*f.client, *f.clock);
    EXPECT_EQ(file_text(f.state_file()), R"({"h":600,"maximized":false,"w":800,"x":1,"y":2})");
    EXPECT_FALSE(pending());
}

TEST_F(PlacementPersistence, AClockReadingBeforeTheStampCountsAsNoTime)
{
    move_to({ .x = 1, .y = 2, .w = 800, .h = 600 });
    // The stamp now lies five seconds ahead of the clock. The negative age must neither make the
    // placement due nor drop it.
    f.clock->advance(-5s);
    EXPECT_FALSE(placement_due(*f.client, *f.clock));
    autosave_check(*f.client, *f.clock);
    EXPECT_TRUE(pending());
}

TEST_F(PlacementPersistence, NothingPendingWritesNothingAndLeavesTheFile)
{
    // This text is no valid placement, so any write would show. Ten seconds are far past the
    // settle time, which leaves the lack of a pending placement as the sole reason not to write.
    write_text(f.state_file(), "old text");
    f.clock->advance(10s);
    autosave_check(*f.client, *f.clock);
    save_window_state(*f.client);
    EXPECT_EQ(file_text(f.state_file()), "old text");
}

TEST_F(PlacementPersistence, QuitWritesARecentPlacementAtOnceAndExitsWithZero)
{
    move_to({ .x = -1920, .y = -5, .w = 1000, .h = 700 }, true);
    // Still below the settle time, so an autosave check would hold the placement back; quitting
    // must not wait for it.
    f.clock->advance(100ms);
    on_tray_menu_event(f.app, "quit");
    EXPECT_EQ(saved(), (Placement { .x = -1920, .y = -5, .w = 1000, .h = 700, .maximized = true }));
    EXPECT_EQ(f.platform.loop().exit_code(), 0);
    EXPECT_FALSE(std::filesystem::exists(f.state_dir() / "window-state.json.tmp"));
}

TEST_F(PlacementPersistence, QuitWithNothingPendingWritesNothing)
{
    on_tray_menu_event(f.app, "quit");
    // Not even the folder appears, so a save with nothing pending has to stop before it creates
    // directories.
    EXPECT_FALSE(std::filesystem::exists(f.state_dir()));
    EXPECT_EQ(f.platform.loop().exit_code(), 0);
}

TEST_F(PlacementPersistence, ADeletedStateFolderIsMadeAgainWithItsParents)
{
    auto const deep = f.config_root.path() / "gone" / "deeper" / "io.quorvale.chat";
    f.client->window_state.with([&](WindowState& state) { state.state_dir = deep; });
    move_to({ .x = 1, .y = 2, .w = 800, .h = 600 });
    save_window_state(*f.client);
    EXPECT_EQ(file_text(deep / "window-state.json"), R"({"h":600,"maximized":false,"w":800,"x":1,"y":2})");
}

TEST_F(PlacementPersistence, AnEmptyStateFolderDropsThePlacementAndWritesNothing)
{
    // With an empty folder the file name alone would be a relative path and land in the working
    // directory. The test therefore works from an empty directory, where a stray file would be
    // seen.
    TempDir cwd;
    auto const old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    f.client->window_state.with([&](WindowState& state) { state.state_dir.clear(); });
    move_to({ .x = 1, .y = 2, .w = 800, .h = 600 });
    save_window_state(*f.client);
    // The working directory belongs to the whole process, so it is put back before `cwd` is
    // destroyed and before other tests run.
    std::filesystem::current_path(old_cwd);
    EXPECT_FALSE(pending());
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

TEST_F(PlacementPersistence, AFailedSaveLosesOnlyThatPlacementAndTheNextOneIsWritten)
{
    // A plain file where the folder should be: the folder cannot be made.
    write_text(f.state_dir(), "in the way");
    move_to({ .x = 1, .y = 2, .w = 800, .h = 600 });
    save_window_state(*f.client);
    // The placement is gone although nothing was written: a failed save is not retried, and a
    // later one needs a new capture.
    EXPECT_FALSE(pending());

    std::filesystem::remove(f.state_dir());
    move_to({ .x = 3, .y = 4, .w = 900, .h = 700 });
    save_window_state(*f.client);
    EXPECT_EQ(saved(), (Placement { .x = 3, .y = 4, .w = 900, .h = 700 }));
}

TEST_F(PlacementPersistence, ALeftOverTemporaryFileIsOverwrittenAndAnOldFileReplaced)
{
    // Much longer than the new text, so a save that did not truncate the temporary file would
    // leave a tail of x's in the result.
    write_text(f.state_dir() / "window-state.json.tmp", std::string(4096, 'x'));
    write_text(f.state_file(), R"({"h":1,"maximized":true,"w":1,"x":1,"y":1})");
    move_to({ .x = 3, .y = 4, .w = 900, .h = 700 });
    save_window_state(*f.client);
    EXPECT_EQ(file_text(f.state_file()), R"({"h":700,"maximized":false,"w":900,"x":3,"y":4})");
    EXPECT_FALSE(std::filesystem::exists(f.state_dir() / "window-state.json.tmp"));
}

// Open descriptors of this process that refer to `path`.
int descriptors_on(std::filesystem::path const& path)
{
    // Linux lists each open descriptor as a link under /proc/self/fd. The links hold resolved
    // absolute paths, so `path` must be canonical to match. A link that cannot be read yields an
    // empty path and is not counted.
    int count = 0;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        auto target = std::filesystem::read_symlink(entry.path(), ignored);
        count += target == path ? 1 : 0;
    }
    return count;
}

TEST_F(PlacementPersistence, AMoveDuringASlowSaveIsNotLost)
{
    // A full pipe in place of the temporary file: the save blocks in its
    // write, holding the lock, until this test drains the pipe.
    std::filesystem::create_directories(f.state_dir());
    // Resolved for the comparison in `descriptors_on`; `canonical` needs an existing path, hence
    // the folder is made first.
    auto const pipe = std::filesystem::canonical(f.state_dir()) / "window-state.json.tmp";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader has to be opened first: a non-blocking open for writing fails on a pipe that
    // nobody reads.
    int const reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    int const filler = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    std::string const block(4096, 'f');
    // Runs until the pipe is full and the non-blocking write returns -1. The filler is closed
    // afterwards so that it is not counted as a user of the pipe below.
    while (::write(filler, block.data(), block.size()) > 0) { }
    ::close(filler);

    move_to({ .x = 1, .y = 1, .w = 800, .h = 600 });
    auto slow_save = std::async(std::launch::async, [&] { save_window_state(*f.client); });
    // Two descriptors are this test's reader and the write end opened by the save.
    ASSERT_TRUE(eventually([&] { return descriptors_on(pipe) == 2; })) << "the save is writing";

    // The user moves the window meanwhile; the capture waits for the lock.
    window.set_state({ .visible = true, .normal = { 2, 2, 900, 700 } });
    auto capture = std::async(std::launch::async, [&] { capture_placement(window, *f.client, *f.clock); });
    EXPECT_EQ(capture.wait_for(50ms), std::future_status::timeout) << "the capture waits while the save writes";

    ::fcntl(reader, F_SETFL, 0);
    // The reader is now in blocking mode, so an empty pipe makes it wait instead of ending the
    // loop early. The loop ends when the save closes its end and `read` returns 0.
    std::string drained;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        drained.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    // The filler bytes come out first, so only the end of the drained data is the saved text.
    EXPECT_TRUE(drained.ends_with(R"({"h":600,"maximized":false,"w":800,"x":1,"y":1})"));
    // Both threads must be finished before the pending placement is looked at.
    slow_save.get();
    capture.get();

    ASSERT_TRUE(pending()) << "the move during the save is kept";
    // The clock has stood still since the capture, so this becomes the exact age of the second
    // placement.
    f.clock->advance(401ms);
    autosave_check(*f.client, *f.clock);
    EXPECT_EQ(saved(), (Placement { .x = 2, .y = 2, .w = 900, .h = 700 }));
}

TEST(AutosaveLoop, WritesARestedPlacementByItselfAndEndsWithTheRuntime)
{
    // Held by pointer so that the test can destroy the runtime while the client lives on.
    auto runtime = std::make_unique<net::Runtime>(1, 1);
    FakePlatform platform;
    auto client = make_test_client();
    auto clock = std::make_shared<ManualClock>();
    TempDir dir;
    client->window_state.with([&](WindowState& state) {
        state.state_dir = dir.path();
        state.pending_placement = PendingPlacement { .placement = { .x = 9, .y = 8, .w = 700, .h = 600 }, .save_pending_since = clock->now() };
    });
    // The placement is due before the loop starts, so any delay in writing comes from the loop's
    // interval and not from the settle time.
    clock->advance(SAVE_SETTLE_TIME + 1ms);
    // The loop waits in real time, while the manual clock only decides the placement's age; the
    // interval is therefore measured with the steady clock.
    auto const started = std::chrono::steady_clock::now();
    autosave_window_state(AppHandle(platform, *runtime, client), clock);

    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(dir.path() / "window-state.json"); }, 2s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, AUTOSAVE_INTERVAL) << "the first check comes only after a full interval";
    EXPECT_EQ(file_text(dir.path() / "window-state.json"), R"({"h":600,"maximized":false,"w":700,"x":9,"y":8})");

    long const users_with_loop = client.use_count();
    EXPECT_GT(users_with_loop, 1) << "the loop holds the client";
    // The count is read right after this, so destroying the runtime must have released the loop's
    // hold on the client by the time it returns.
    runtime.reset();
    EXPECT_EQ(client.use_count(), 1) << "the loop ended with the runtime";
}

}
}
