// SPDX-License-Identifier: MIT
#pragma once

#include "bundle/asset_table.hpp"

#include <span>
#include <string>
#include <string_view>

namespace quorvale::bundle {

// The security policy of every page. Scripts, styles, pictures and fonts
// load only as files of the program's own origin: no inline script, no
// event-handler attribute, no evaluation of text as code, no style
// attribute. The page can open no connection of its own, not even to its
// own origin: its one way out is the bridge's message channel, which is no
// URL load, so every server call goes through the program's commands.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-src 'none'";

// The policy of one page: `policy` with the page's hash sources added to
// script-src (and style-src), each after 'self'.
std::string page_policy(std::string_view policy, std::span<HashSource const> sources);

}
