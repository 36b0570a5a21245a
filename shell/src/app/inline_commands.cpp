// SPDX-License-Identifier: MIT
#include "app/inline_commands.hpp"

#include "net/url.hpp"

namespace quorvale::app {

CommandOutcome viewing(Client& client, std::string conversation)
{
    client.viewing_conversation.set(std::move(conversation));
    return nullptr;
}

CommandOutcome open_link(AppHandle const& app, std::string const& url)
{
    auto const parsed = net::parse_url(url);
    if (!parsed)
        return refuse(GENERIC_FAILURE);
    // Credentials in a link are a classic way to disguise where it goes, and
    // any other scheme would hand the system a file, a program or a script.
    if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->username.empty() || !parsed->password.empty())
        return refuse(ONLY_WEB_LINKS);
    if (!app.platform().open_url(parsed->href()))
        return refuse(GENERIC_FAILURE);
    return nullptr;
}

CommandOutcome enable_alerts(AppHandle const&, Client& client)
{
    // The notification service needs no permission on this desktop and is
    // always there; nothing is asked or shown.
    client.alerts_enabled.store(true);
    return true;
}

CommandOutcome disable_alerts(Client& client)
{
    client.alerts_enabled.store(false);
    return nullptr;
}

}
