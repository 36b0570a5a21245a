// SPDX-License-Identifier: MIT
#pragma once

#include "net/url.hpp"
#include "platform/web_view.hpp"

#include <string>

namespace quorvale::app {

// Whether a parsed URL is on the program's own origin: the program's scheme
// with the host exactly "localhost" (as written: the scheme is no special
// one, so its host is not case-folded), whatever the port and the path.
bool is_app_origin(net::Url const& url);

// The main web view's navigation filter: only the own origin; text that is
// no URL at all is refused too.
platform::NavigationDecision filter_navigation(std::string const& url);

// The main web view's new-window handler: nothing is ever opened, neither a
// window of the program nor the system browser.
void deny_new_windows(std::string const& url);

}
