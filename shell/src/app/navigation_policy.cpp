// SPDX-License-Identifier: MIT
#include "app/navigation_policy.hpp"

#include "bridge/app_origin.hpp"

namespace quorvale::app {

// Decides navigations by the origin of their URL and drops requests for new windows.
platform::NavigationDecision filter_navigation(std::string const& url)
{
    return bridge::is_app_origin(url) ? platform::NavigationDecision::Allow : platform::NavigationDecision::Deny;
}

// The empty body is itself the refusal.
void deny_new_windows(std::string const&)
{
}

}
