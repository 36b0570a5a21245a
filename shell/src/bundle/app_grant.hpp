// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace quorvale::bundle {

// One facility command that pages may call, and from where.
struct GrantEntry {
    std::string_view command;                  // "facility:command"
    std::span<std::string_view const> windows; // window labels, matched exactly
    bool own_origin_only;                      // only pages on the program's own origin
};

// The one grant of the application: pages may start and stop listening to
// the program's events, from the main window on the own origin, and use
// nothing else of the shell's facilities.
struct AppGrant {
    std::span<GrantEntry const> allowed;
};

inline constexpr auto GRANT_WINDOWS = std::to_array<std::string_view>({ "main" });
inline constexpr auto GRANT_ENTRIES = std::to_array<GrantEntry>({
    { .command = "event:listen", .windows = GRANT_WINDOWS, .own_origin_only = true },
    { .command = "event:unlisten", .windows = GRANT_WINDOWS, .own_origin_only = true },
});
inline constexpr AppGrant APP_GRANT { .allowed = GRANT_ENTRIES };

// The facility commands the shell implements; a grant can only allow these.
struct PermissionCatalogue {
    std::span<std::string_view const> commands;
};
inline constexpr auto FACILITY_COMMANDS = std::to_array<std::string_view>({ "event:listen", "event:unlisten" });
inline constexpr PermissionCatalogue PERMISSION_CATALOGUE { .commands = FACILITY_COMMANDS };

}
