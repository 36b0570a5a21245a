// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"
#include "net/build_settings.hpp"
#include "session/sign_in/desktop_sign_in.hpp"
#include "session/token/device_token_store.hpp"

#include <string>

namespace quorvale::app::commands {

// Signs in through the user's browser; answers null once the device token
// is stored and the main window shown.
inline asio::awaitable<CommandOutcome> login(AppHandle const& app, CommandArgs const&)
{
    auto const client = app.client();
    // `send` and `show_main_window` capture their own copies of the client pointer and the app
    // handle, so they do not depend on this frame's locals. `open_browser` captures only a
    // reference, so the platform must outlive every use of it.
    session::SignInServices services {
        .client = *client,
        .runtime = app.runtime(),
        .server_origin = std::string(net::server_origin()),
        .send = [client](net::HttpRequest const& request, net::HeadCheck wants_body) { return client->http_client.fetch_judged(request, std::move(wants_body)); },
        .tokens = session::DeviceTokenStore(app.platform().vault()),
        .open_browser = [&platform = app.platform()](std::string const& url) { return platform.open_url(url); },
        .show_main_window = [app] { app.show_main_window(); },
    };
    auto result = co_await session::desktop_sign_in(std::move(services));
    // A sign-in error becomes the command's answer unchanged. A thrown std::exception is not
    // caught here; it reaches `run_task`, which answers with GENERIC_FAILURE.
    if (!result)
        co_return std::unexpected(std::move(result.error()));
    co_return nullptr;
}

inline constexpr PageCommand LOGIN = page_command(bridge::page_commands::LOGIN, Task { login });

}
