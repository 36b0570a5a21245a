// SPDX-License-Identifier: MIT
// The server commands. Each reads its arguments in order (the first error
// answers) and then hands them to its body; until a body exists the
// command answers that it is not available yet.
#include "app/dispatcher.hpp"

#include "net/build_settings.hpp"
#include "session/device_token_store.hpp"
#include "session/request_proxy.hpp"
#include "session/resume.hpp"

namespace quorvale::app {

namespace {

CommandOutcome not_available(std::string_view command)
{
    return refuse("Command " + std::string(command) + " is not available yet.");
}

}

asio::awaitable<CommandOutcome> run_login(AppHandle const&, CommandArgs const&)
{
    co_return not_available("login");
}

asio::awaitable<CommandOutcome> run_resume(AppHandle const& app, CommandArgs const&)
{
    std::string origin(net::server_origin());
    session::DeviceTokenStore const tokens(app.platform().vault());
    co_return co_await session::resume(*app.client(), app.runtime(), tokens, std::move(origin));
}

asio::awaitable<CommandOutcome> run_request(AppHandle const& app, CommandArgs const& args)
{
    auto path = args.text("path");
    if (!path)
        co_return refuse(path.error());
    auto method = args.text("method");
    if (!method)
        co_return refuse(method.error());
    auto body = args.optional_text("body");
    if (!body)
        co_return refuse(body.error());
    auto headers = args.text_map("headers");
    if (!headers)
        co_return refuse(headers.error());
    // Named, not built inside the co_await: g++ 12 frees a braced temporary
    // passed to a coroutine twice.
    session::ApiRequest call { .path = std::move(*path), .method = std::move(*method), .body = std::move(*body), .headers = std::move(*headers) };
    std::string origin(net::server_origin());
    session::DeviceTokenStore const tokens(app.platform().vault());
    co_return co_await session::request(*app.client(), app.runtime(), tokens, std::move(origin), std::move(call));
}

asio::awaitable<CommandOutcome> run_subscribe(AppHandle const&, CommandArgs const& args)
{
    auto after = args.unsigned_integer("after");
    if (!after)
        co_return refuse(after.error());
    co_return not_available("subscribe");
}

}
