// SPDX-License-Identifier: MIT
// The server commands. Each reads its arguments in order (the first error
// answers) and then hands them to its body; until a body exists the
// command answers that it is not available yet.
#include "app/dispatcher.hpp"

#include "events/subscribe.hpp"
#include "net/build_settings.hpp"
#include "session/device_token_store.hpp"
#include "session/request_proxy.hpp"
#include "session/resume.hpp"

#include <chrono>
#include <thread>

namespace quorvale::app {

namespace {

// Entry points that connect page commands to the session and event code. Login is only refused,
// resume ignores its arguments, and request and subscribe check theirs before any server work
// starts. Failures come back as refusals in the outcome, which the caller turns into a rejected
// reply.
CommandOutcome not_available(std::string_view command)
{
    return refuse("Command " + std::string(command) + " is not available yet.");
}

}

CommandOutcome run_login(AppHandle const&, CommandArgs const&)
{
    return not_available("login");
}

CommandOutcome run_resume(AppHandle const& app, CommandArgs const&)
{
    // The token store is a temporary over the platform's vault, built anew for each call and gone
    // once this statement ends.
    return session::resume(*app.client(), session::DeviceTokenStore(app.platform().vault()), net::server_origin());
}

CommandOutcome run_request(AppHandle const& app, CommandArgs const& args)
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
    // Every result was checked above, so dereferencing is valid here, and the values can be moved
    // out because nothing reads them afterwards.
    return session::request(*app.client(), session::DeviceTokenStore(app.platform().vault()), net::server_origin(),
        { .path = std::move(*path), .method = std::move(*method), .body = std::move(*body), .headers = std::move(*headers) });
}

CommandOutcome run_subscribe(AppHandle const& app, CommandArgs const& args)
{
    auto after = args.unsigned_integer("after");
    if (!after)
        return refuse(after.error());
    // The wait blocks whichever thread calls it for the full delay, so it must not run on the
    // event loop's thread.
    return events::subscribe(app, app.client(), *after, {
        .server_origin = std::string(net::server_origin()),
        .wait = [](std::chrono::seconds delay) { std::this_thread::sleep_for(delay); },
    });
}

}
