// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"
#include "net/build_settings.hpp"
#include "session/proxy/request_proxy.hpp"
#include "session/token/device_token_store.hpp"

namespace quorvale::app::commands {

// One call of the page to the chat server's API, made by the program.
inline asio::awaitable<CommandOutcome> request(AppHandle const& app, CommandArgs const& args)
{
    auto const& keys = bridge::page_commands::REQUEST;
    auto path = args.read(keys.path);
    if (!path)
        co_return std::unexpected(std::move(path.error()));
    auto method = args.read(keys.method);
    if (!method)
        co_return std::unexpected(std::move(method.error()));
    auto body = args.read(keys.body);
    if (!body)
        co_return std::unexpected(std::move(body.error()));
    auto headers = args.read(keys.headers);
    if (!headers)
        co_return std::unexpected(std::move(headers.error()));
    // Named values go on to the coroutine, never temporaries (see run_blocking).
    session::ApiRequest call { .path = std::move(*path), .method = std::move(*method), .body = std::move(*body), .headers = std::move(*headers) };
    std::string origin(net::server_origin());
    session::DeviceTokenStore const tokens(app.platform().vault());
    co_return co_await session::request(*app.client(), app.runtime(), tokens, std::move(origin), std::move(call));
}

inline constexpr PageCommand REQUEST = page_command(bridge::page_commands::REQUEST, Task { request });

}
