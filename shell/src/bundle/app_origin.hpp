// SPDX-License-Identifier: MIT
#pragma once

#include "core/bridge_protocol.hpp"

#include <string>
#include <string_view>

namespace quorvale::bundle {

// The program's own origin: its private scheme with the host "localhost".
// The web view serves the embedded front end there, the navigation filter
// lets the main window go nowhere else, and the page's policy calls it 'self'.
// There is deliberately no http(s) form of it: nothing would serve one, and a
// loopback http origin could be answered by any local program.
inline constexpr std::string_view APP_HOST = "localhost";
inline constexpr std::string_view APP_ORIGIN = "quorvale://localhost";
static_assert(APP_ORIGIN.substr(0, bridge::APP_SCHEME.size()) == bridge::APP_SCHEME);

// "quorvale://localhost/<page>" for a page path such as "index.html".
inline std::string app_url(std::string_view page)
{
    std::string url(APP_ORIGIN);
    url += '/';
    url += page;
    return url;
}

}
