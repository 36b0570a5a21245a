// SPDX-License-Identifier: MIT
#include "bridge/grant_check.hpp"

#include <gtest/gtest.h>

using namespace quorvale::bridge;
using quorvale::bundle::APP_GRANT;

TEST(GrantCheck, GatesEveryPageCall)
{
    struct Case {
        char const* command;
        char const* window;
        bool own_origin;
        Gate gate;
    };
    Case const cases[] = {
        // The program's own commands need no grant on the own origin...
        { "request", "main", true, Gate::Dispatcher },
        { "open_link", "main", true, Gate::Dispatcher },
        // ...and names that match none still reach the dispatcher, which
        // answers "not found".
        { "Request", "main", true, Gate::Dispatcher },
        { "", "main", true, Gate::Dispatcher },
        { "request", "other", true, Gate::Dispatcher },
        // From any other origin they are refused.
        { "request", "main", false, Gate::Refused },
        { "viewing", "main", false, Gate::Refused },
        // The two event commands from the main window on the own origin.
        { "event:listen", "main", true, Gate::Facility },
        { "event:unlisten", "main", true, Gate::Facility },
        { "event:listen", "main", false, Gate::Refused },
        { "event:listen", "Main", true, Gate::Refused },
        { "event:listen", "main2", true, Gate::Refused },
        { "event:listen", "", true, Gate::Refused },
        // Nothing else of the shell.
        { "event:emit", "main", true, Gate::Refused },
        { "opener:open_url", "main", true, Gate::Refused },
        { "notification:notify", "main", true, Gate::Refused },
        { "window:close", "main", true, Gate::Refused },
        { "event:listen ", "main", true, Gate::Refused },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + c.window + (c.own_origin ? " (own)" : " (foreign)"));
        auto const answer = check_page_call(APP_GRANT, { .command = c.command, .window_label = c.window, .from_own_origin = c.own_origin });
        EXPECT_EQ(answer.gate, c.gate);
        auto const refusal = c.gate == Gate::Refused ? "Command " + std::string(c.command) + " is not allowed" : "";
        EXPECT_EQ(answer.refusal, refusal);
    }
}
