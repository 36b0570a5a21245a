// SPDX-License-Identifier: MIT
#include "bridge/grant_check.hpp"

#include <algorithm>

namespace quorvale::bridge {

GateAnswer check_page_call(bundle::AppGrant const& grant, PageCall const& call)
{
    auto refused = [&] { return GateAnswer { Gate::Refused, "Command " + std::string(call.command) + " is not allowed" }; };

    // Facility commands are named "facility:command"; the program's own
    // commands have no colon and need no grant, but only the program's own
    // pages may reach them.
    if (call.command.find(':') == std::string_view::npos)
        return call.from_own_origin ? GateAnswer { Gate::Dispatcher, {} } : refused();

    for (auto const& entry : grant.allowed) {
        if (entry.command != call.command)
            continue;
        bool const window_matches = std::ranges::find(entry.windows, call.window_label) != entry.windows.end();
        if (window_matches && (call.from_own_origin || !entry.own_origin_only))
            return { Gate::Facility, {} };
    }
    return refused();
}

}
