// SPDX-License-Identifier: MIT
#pragma once

#include "net/url.hpp"

#include <string>
#include <string_view>

namespace quorvale::bridge {

// The program's own origin: its private scheme with the host "localhost".
// The web view serves the embedded front end there, the navigation filter
// lets the main window go nowhere else, the page's policy calls it 'self',
// and only its pages reach the program's commands. There is deliberately no
// http(s) form of it: nothing would serve one, and a loopback http origin
// could be answered by any local program.
inline constexpr std::string_view APP_SCHEME = "quorvale";
inline constexpr std::string_view APP_HOST = "localhost";
inline constexpr std::string_view APP_ORIGIN = "quorvale://localhost";

// "quorvale://localhost/<page>" for a page path such as "index.html".
std::string app_url(std::string_view page);

// Whether a parsed URL is on the own origin: the program's scheme with the
// host exactly "localhost" (as written: the scheme is no special one, so its
// host is not case-folded), whatever the port and the path.
bool is_app_origin(net::Url const& url);

// The same for a URL text; text that is no URL is not on the own origin.
bool is_app_origin(std::string const& url);

}
