// SPDX-License-Identifier: MIT
// The placement file when the program is killed (SIGKILL) at random moments
// while it saves: afterwards the file is whole or absent, never empty or
// torn, a file once there is never lost, and the next start restores from
// whatever is there. The saves run in a child process (placement_saver) with
// the program's own save code; the kill moments come from a fixed seed.
#include "app/setup_app.hpp"
#include "app/window_state/placement_format.hpp"
#include "app/window_state/state_file.hpp"

#include "saved_placements.hpp"
#include "window_fixture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quorvale::app {
namespace {

using namespace testing_support;
using namespace platform::fake;
namespace request = platform::fake::window_request;

// One placement saver, started and waited for until it is about to save.
class Saver {
public:
    Saver(std::filesystem::path const& folder, std::uint32_t round)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string const folder_text = folder.string();
        std::string const round_text = std::to_string(round);
        char* const argv[] = { const_cast<char*>(QUORVALE_PLACEMENT_SAVER), const_cast<char*>(folder_text.c_str()), const_cast<char*>(round_text.c_str()), nullptr };
        int const spawned = posix_spawn(&m_pid, QUORVALE_PLACEMENT_SAVER, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char ready[6] {};
        bool const started = spawned == 0 && ::read(out[0], ready, sizeof ready) == static_cast<ssize_t>(sizeof ready);
        ::close(out[0]);
        if (!started)
            throw std::runtime_error("the placement saver did not start");
    }
    Saver(Saver const&) = delete;
    Saver& operator=(Saver const&) = delete;
    ~Saver()
    {
        if (m_pid > 0)
            kill();
    }

    // SIGKILL, and true when that is what ended it: it never stops by itself.
    bool kill()
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        pid_t const ended = ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return ended > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t m_pid { -1 };
};

platform::Rect const PRIMARY { .x = 0, .y = 0, .w = 1920, .h = 1080 };

// What the next start does with the folder: the window's requests before
// it is shown, on a primary monitor where every saved placement lies.
std::vector<WindowRequest> next_start(std::filesystem::path const& config_root)
{
    AppFixture f;
    f.platform.set_config_root(config_root);
    f.platform.set_monitors({ PRIMARY });
    if (!setup_app(f.app, context_with_icon(), f.clock))
        return {};
    return f.platform.window("main")->requests();
}

std::vector<WindowRequest> restored(std::optional<Placement> const& saved)
{
    std::vector<WindowRequest> requests;
    if (saved) {
        requests.emplace_back(request::SetContentSize { { saved->w, saved->h } });
        requests.emplace_back(request::SetPosition { { saved->x, saved->y } });
        if (saved->maximized)
            requests.emplace_back(request::Maximize {});
    }
    requests.emplace_back(request::Show {});
    return requests;
}

TEST(PlacementKill, AfterEveryKillTheFileIsWholeOrAbsentAndTheNextStartRestoresFromIt)
{
    // A new configuration folder every few rounds, so kills before the first
    // save of a folder are among them too.
    constexpr std::uint32_t ROUNDS = 120;
    constexpr std::uint32_t ROUNDS_PER_FOLDER = 8;
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> kill_after_us(0, 3000);

    std::optional<TempDir> config_root;
    std::uint32_t first_round = 0;
    bool saved_before = false;
    int absent = 0, whole = 0, twin_left = 0;
    for (std::uint32_t round = 0; round < ROUNDS; ++round) {
        if (round % ROUNDS_PER_FOLDER == 0) {
            config_root.emplace();
            first_round = round;
            saved_before = false;
        }
        auto const folder = config_root->path() / "io.quorvale.chat";
        {
            Saver saver(folder, round);
            std::this_thread::sleep_for(std::chrono::microseconds(kill_after_us(random)));
            ASSERT_TRUE(saver.kill()) << "the saver ended by itself in round " << round;
        }

        auto const text = file_text(folder / STATE_FILE_NAME);
        twin_left += std::filesystem::exists(folder / STATE_TEMP_FILE_NAME);
        std::optional<Placement> saved;
        if (!text) {
            ASSERT_FALSE(saved_before) << "the kill in round " << round << " lost the saved placement";
            ++absent;
        } else {
            saved = read_placement(*text);
            ASSERT_TRUE(saved) << "the kill in round " << round << " left a torn file: '" << *text << "'";
            EXPECT_EQ(*text, placement_text(*saved)) << "round " << round;
            ASSERT_GE(saved->y, static_cast<std::int32_t>(first_round)) << "a placement of another folder";
            ASSERT_LE(saved->y, static_cast<std::int32_t>(round)) << "a placement not saved yet";
            EXPECT_EQ(*saved, saved_placement(static_cast<std::uint32_t>(saved->y), static_cast<std::uint32_t>(saved->x)))
                << "fields of different saves in round " << round << ": '" << *text << "'";
            saved_before = true;
            ++whole;
        }
        ASSERT_EQ(next_start(config_root->path()), restored(saved)) << "round " << round;
    }
    std::printf("%d kills: %d left no file yet, %d a whole one, %d a temporary twin\n", ROUNDS, absent, whole, twin_left);
}

}
}
