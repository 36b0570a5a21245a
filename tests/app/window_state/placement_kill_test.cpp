// SPDX-License-Identifier: MIT
// The placement file when the program is killed (SIGKILL) at random moments
// while it saves: afterwards the file is whole or absent, never empty or
// torn, a file once there is never lost, and the next start restores from
// whatever is there. The saves run in a child process with the program's
// own save code; the kill moments come from a fixed seed.
#include "app/setup_app.hpp"
#include "app/window_state/placement_format.hpp"
#include "app/window_state/save_window_state.hpp"
#include "app/window_state/state_file.hpp"

#include "../app_fixture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorvale::app {
namespace {

using namespace test;
using namespace platform::fake;
namespace request = platform::fake::window_request;

constexpr std::uint32_t SAVES_PER_CYCLE = 1000;

// The placement that the saver writes as save `index` of round `round`: its
// position names both, so a file read back tells which save it holds and
// whether every other field belongs to that save. Every one lies on a 1920
// by 1080 primary monitor and is large enough to be restored.
Placement saved_placement(std::uint32_t round, std::uint32_t index)
{
    return Placement {
        .x = static_cast<std::int32_t>(index),
        .y = static_cast<std::int32_t>(round),
        .w = 420 + (index * 7 + round) % 1000,
        .h = 540 + (index * 13 + round) % 500,
        .maximized = (index + round) % 3 == 0,
    };
}

// A child process that saves placements into `folder`, one after another
// as fast as it can, with the program's own save, until it is killed. It is
// a fork without a new program, so a round costs no program start; it only
// touches its own copy of the client.
class Saver {
public:
    Saver(Client& client, std::filesystem::path const& folder, std::uint32_t round)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            client.window_state.with([&](WindowState& state) { state.state_dir = folder; });
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(1);
            for (std::uint32_t index = 0;; index = (index + 1) % SAVES_PER_CYCLE) {
                client.window_state.with([&](WindowState& state) {
                    state.pending_placement = PendingPlacement { .placement = saved_placement(round, index), .save_pending_since = Instant() };
                });
                save_window_state(client);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        bool const started = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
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
    constexpr std::uint32_t ROUNDS = 200;
    constexpr std::uint32_t ROUNDS_PER_FOLDER = 10;
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> kill_after_us(0, 3000);

    auto const client = make_test_client();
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
            Saver saver(*client, folder, round);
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
            auto const read = read_placement(*text);
            ASSERT_TRUE(read) << "the kill in round " << round << " left a torn file: '" << *text << "'";
            saved = *read;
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
