// SPDX-License-Identifier: MIT
#include "app/commands/command_table.hpp"

#include "app/commands/disable_alerts.hpp"
#include "app/commands/enable_alerts.hpp"
#include "app/commands/login.hpp"
#include "app/commands/open_link.hpp"
#include "app/commands/request.hpp"
#include "app/commands/resume.hpp"
#include "app/commands/subscribe.hpp"
#include "app/commands/viewing.hpp"

#include <algorithm>
#include <array>

namespace quorvale::app {

namespace {

// The dispatcher's only list. A new command is its own file here and one row.
constexpr auto PAGE_COMMANDS = std::to_array<PageCommand>({
    commands::LOGIN,
    commands::RESUME,
    commands::REQUEST,
    commands::SUBSCRIBE,
    commands::VIEWING,
    commands::OPEN_LINK,
    commands::ENABLE_ALERTS,
    commands::DISABLE_ALERTS,
});

constexpr bool names_are_unique()
{
    for (std::size_t i = 0; i < PAGE_COMMANDS.size(); ++i) {
        for (std::size_t j = i + 1; j < PAGE_COMMANDS.size(); ++j) {
            if (PAGE_COMMANDS[i].name == PAGE_COMMANDS[j].name)
                return false;
        }
    }
    return true;
}
static_assert(names_are_unique(), "two page commands share a name");

}

PageCommand const* find_command(std::string_view name)
{
    auto const it = std::ranges::find(PAGE_COMMANDS, name, &PageCommand::name);
    return it == PAGE_COMMANDS.end() ? nullptr : &*it;
}

}
