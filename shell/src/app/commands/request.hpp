// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/page_command.hpp"
#include "net/build_settings.hpp"
#include "session/device_token_store.hpp"
#include "session/request_proxy.hpp"

namespace quorvale::app::commands {

// One call of the page to the chat server's API, made by the program.
inline CommandOutcome request(AppHandle const& app, CommandArgs const& args)
{
    auto path = args.text("path");
    if (!path)
        return refuse(path.error());
    auto method = args.text("method");
    if (!method)
        return refuse(method.error());
    auto body = args.optional_text("body");
    if (!body)
        return refuse(body.error());
    auto headers = args.text_map("headers");
    if (!headers)
        return refuse(headers.error());
    return session::request(*app.client(), session::DeviceTokenStore(app.platform().vault()), net::server_origin(),
        { .path = std::move(*path), .method = std::move(*method), .body = std::move(*body), .headers = std::move(*headers) });
}

inline constexpr PageCommand REQUEST { .name = "request", .runs = Task { request } };

}
