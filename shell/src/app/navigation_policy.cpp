// SPDX-License-Identifier: MIT
#include "app/navigation_policy.hpp"

#include "bundle/app_origin.hpp"
#include "core/bridge_protocol.hpp"

namespace quorvale::app {

bool is_app_origin(net::Url const& url)
{
    return url.scheme == bridge::APP_SCHEME && url.host && *url.host == bundle::APP_HOST;
}

platform::NavigationDecision filter_navigation(std::string const& url)
{
    auto const parsed = net::parse_url(url);
    return parsed && is_app_origin(*parsed) ? platform::NavigationDecision::Allow : platform::NavigationDecision::Deny;
}

void deny_new_windows(std::string const&)
{
}

}
