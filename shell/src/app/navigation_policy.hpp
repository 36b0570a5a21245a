// SPDX-License-Identifier: MIT
#pragma once

#include "platform/web_view.hpp"

#include <string>

namespace quorvale::app {

// The main web view's navigation filter: only the own origin; text that is
// no URL at all is refused too.
platform::NavigationDecision filter_navigation(std::string const& url);

// The main web view's new-window handler: nothing is ever opened, neither a
// window of the program nor the system browser.
void deny_new_windows(std::string const& url);

}
