// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"
#include "net/url.hpp"

namespace quorvale::app::commands {

inline constexpr char const* ONLY_WEB_LINKS = "Only web links may be opened.";

// Opens a plain web link (http or https, no user name or password) in the
// system's default browser.
inline CommandOutcome open_link(AppHandle const& app, CommandArgs const& args)
{
    auto url = args.read(bridge::page_commands::OPEN_LINK.url);
    if (!url)
        return std::unexpected(std::move(url.error()));
    auto const parsed = net::parse_url(*url);
    if (!parsed)
        return refuse(GENERIC_FAILURE);
    // Credentials in a link are a classic way to disguise where it goes, and
    // any other scheme would hand the system a file, a program or a script.
    if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->username.empty() || !parsed->password.empty())
        return refuse(ONLY_WEB_LINKS);
    if (!app.platform().open_url(parsed->href()))
        return refuse(GENERIC_FAILURE);
    return nullptr;
}

inline constexpr PageCommand OPEN_LINK = page_command(bridge::page_commands::OPEN_LINK, Inline { open_link });

}
