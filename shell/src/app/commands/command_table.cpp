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

// The dispatcher's only list: one row for each command of
// bridge/page_commands.table. A new command is its line there, its own file
// here and one row.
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

constexpr bool rows_are_declared()
{
    return std::ranges::all_of(PAGE_COMMANDS, [](PageCommand const& row) {
        return std::ranges::find(bridge::page_commands::ALL, row.name, &bridge::CommandDeclaration::name) != bridge::page_commands::ALL.end();
    });
}
static_assert(rows_are_declared(), "a page command is not declared in bridge/page_commands.table");
// With the names unique and each declared, as many rows as declarations
// means that each declared command has its row.
static_assert(PAGE_COMMANDS.size() == bridge::page_commands::ALL.size(), "a declared page command has no row here");

}

PageCommand const* find_command(std::string_view name)
{
    auto const it = std::ranges::find(PAGE_COMMANDS, name, &PageCommand::name);
    return it == PAGE_COMMANDS.end() ? nullptr : &*it;
}

}
