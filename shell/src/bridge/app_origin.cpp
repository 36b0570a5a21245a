// SPDX-License-Identifier: MIT
#include "bridge/app_origin.hpp"

namespace quorvale::bridge {

// Builds URLs on the program's own origin and recognises them by their parsed parts, so a host
// that merely begins with "localhost" does not pass.
static_assert(APP_ORIGIN.starts_with(APP_SCHEME) && APP_ORIGIN.ends_with(APP_HOST));

std::string app_url(std::string_view page)
{
    std::string url(APP_ORIGIN);
    url += '/';
    url += page;
    return url;
}

bool is_app_origin(net::Url const& url)
{
    return url.scheme == APP_SCHEME && url.host && *url.host == APP_HOST;
}

bool is_app_origin(std::string const& url)
{
    auto const parsed = net::parse_url(url);
    return parsed && is_app_origin(*parsed);
}

}
