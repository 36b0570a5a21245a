// SPDX-License-Identifier: MIT
#pragma once

#include "bundle/asset_provider.hpp"
#include "platform/web_view.hpp"

#include <string>
#include <string_view>

namespace quorvale::bundle {

// Answers one request of the web view to the program's own origin from the
// embedded front end: every path that is not a file serves "/index.html";
// pages carry their security policy with the script hash sources, and
// every answer allows `origin` (the own origin) to read it.
platform::SchemeResponse serve_asset(AssetProvider const& assets, std::string_view policy, std::string_view origin,
    std::string_view request_uri);

// The lookup key of a path: "/" and "\" separate segments, empty and "."
// segments go, ".." stays a segment of its own (the table is looked up by
// exact text, so it can never climb out of anything).
std::string asset_key(std::string_view path);

}
