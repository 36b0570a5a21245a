// SPDX-License-Identifier: MIT
#include "events/subscribe_events.hpp"

#include "core/json_text.hpp"
#include "core/server_call.hpp"
#include "events/event_stream.hpp"
#include "net/http_client.hpp"

#include <nlohmann/json.hpp>

namespace quorvale::events {

namespace {

// Redirects are not followed, so a 3xx is read like a 2xx; 401 is not
// singled out and ends no stream.
bool is_refusal(std::uint16_t status)
{
    return status >= 400 && status <= 599;
}

}

asio::awaitable<CommandOutcome> subscribe(AppHandle app, std::shared_ptr<Client> client, std::uint64_t after, std::string server_origin)
{
    // Only the cookies of the shared client go along: no Origin, no body.
    net::HttpRequest const request {
        .method = "GET",
        .url = server_origin + std::string(ME_PATH),
        .timeout = SERVER_CALL_TIMEOUT,
    };
    // Judged on the head: a refused answer rejects at once, whatever its
    // body then does.
    net::HeadCheck judge = [](std::uint16_t status, auto const&) { return !is_refusal(status); };
    auto const answer = co_await client->http_client.fetch_judged(request, std::move(judge));
    if (!answer || is_refusal(answer->response.status) || !answer->body_read)
        co_return refuse(GENERIC_FAILURE);
    auto const me = parse_json_text(answer->response.body);
    if (!me)
        co_return refuse(GENERIC_FAILURE);
    if (!me->is_object())
        co_return refuse(SIGN_IN_AGAIN);
    auto const email = me->find("email");
    if (email == me->end() || !email->is_string())
        co_return refuse(SIGN_IN_AGAIN);

    // The counter moves only once a task is sure to start, and before it
    // starts, so the newest subscription's task is the one that stays.
    auto const generation = client->stream_generation.fetch_add(1) + 1;
    EventStreamStart start {
        .app = app,
        .email = email->get<std::string>(),
        .client = client,
        .after = after,
        .generation = generation,
    };
    app.runtime().spawn(run_event_stream(std::move(start), std::move(server_origin)));
    co_return nullptr;
}

}
