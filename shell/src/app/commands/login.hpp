// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"
#include "app/main_window.hpp"
#include "net/build_settings.hpp"
#include "session/desktop_sign_in.hpp"
#include "session/device_token_store.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <string>

namespace quorvale::app::commands {

// Signs in through the user's browser; answers null once the device token
// is stored and the main window shown.
inline CommandOutcome login(AppHandle const& app, CommandArgs const&)
{
    auto const client = app.client();
    session::SignInServices services {
        .client = *client,
        .server_origin = std::string(net::server_origin()),
        .send = [client](net::HttpRequest const& request) -> asio::awaitable<net::HttpResult<net::HttpResponse>> {
            co_return client->http_client.send(request);
        },
        .tokens = session::DeviceTokenStore(app.platform().vault()),
        .open_browser = [&platform = app.platform()](std::string const& url) { return platform.open_url(url); },
        .show_main_window = [app] { show_main_window(app); },
    };
    auto attempt = asio::co_spawn(app.runtime().executor(), session::desktop_sign_in(std::move(services)), asio::use_future);
    auto const result = attempt.get();
    if (!result)
        return refuse(result.error());
    return nullptr;
}

inline constexpr PageCommand LOGIN { .name = "login", .runs = Task { login } };

}
