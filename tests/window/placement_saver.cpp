// SPDX-License-Identifier: MIT
// Saves placements into a folder, one after another as fast as it can, with
// the program's own save, until it is killed:
//   placement_saver FOLDER ROUND
// It writes one line to standard output before its first save.
#include "app/window_state/save_window_state.hpp"

#include "saved_placements.hpp"
#include "test_client.hpp"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace quorvale;
    std::uint32_t round = 0;
    std::string_view const round_text = argc == 3 ? argv[2] : "";
    if (argc != 3 || std::from_chars(round_text.data(), round_text.data() + round_text.size(), round).ec != std::errc()) {
        std::fputs("usage: placement_saver FOLDER ROUND\n", stderr);
        return 2;
    }
    auto const client = testing_support::make_test_client();
    client->window_state.with([&](WindowState& state) { state.state_dir = argv[1]; });
    if (::write(STDOUT_FILENO, "ready\n", 6) != 6)
        return 1;
    for (std::uint32_t index = 0;; index = (index + 1) % app::testing_support::SAVES_PER_CYCLE) {
        client->window_state.with([&](WindowState& state) {
            state.pending_placement = PendingPlacement { .placement = app::testing_support::saved_placement(round, index), .save_pending_since = Instant() };
        });
        app::save_window_state(*client);
    }
}
