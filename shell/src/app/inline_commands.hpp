// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "core/client.hpp"
#include "core/command.hpp"

#include <string>

namespace quorvale::app {

// The four commands that run to completion on the main thread.

// Remembers which conversation the page shows ("" for none), exactly as given.
CommandOutcome viewing(Client& client, std::string conversation);

// Opens a plain web link (http or https, no user name or password) in the
// system's default browser.
CommandOutcome open_link(AppHandle const& app, std::string const& url);

// New-message notifications on (answers true) and off (answers null).
CommandOutcome enable_alerts(AppHandle const& app, Client& client);
CommandOutcome disable_alerts(Client& client);

inline constexpr char const* ONLY_WEB_LINKS = "Only web links may be opened.";

}
