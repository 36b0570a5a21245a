// SPDX-License-Identifier: MIT
#include "events/event_stream.hpp"

#include "events/event_stream_state.hpp"
#include "net/http_client.hpp"

namespace quorvale::events {

namespace {

using Next = EventStreamState::Next;

// One connection, from the request to the end of its body.
asio::awaitable<Next> connect_once(EventStreamState& state, net::HttpClient const& http, std::string const& server_origin)
{
    net::HttpRequest const request {
        .method = "GET",
        .url = state.url(server_origin),
        .timeout = STREAM_REQUEST_TIMEOUT,
    };
    bool answered = false;
    Next next = Next::Wait;
    net::StreamHandler handler {
        .on_head = [&](std::uint16_t status, auto const&) {
            answered = true;
            next = state.on_status(status);
            return next == Next::Read;
        },
        .on_chunk = [&](std::string_view chunk) {
            next = state.on_chunk(chunk);
            return next == Next::Read;
        },
    };
    (void)co_await http.stream(request, std::move(handler));
    if (!answered)
        co_return state.on_no_answer();
    // The body ended or failed while it was still being read.
    if (next == Next::Read)
        co_return state.on_body_end();
    co_return next;
}

}

asio::awaitable<void> run_event_stream(EventStreamStart start, std::string server_origin)
{
    auto const client = start.client;
    auto& delay = start.app.runtime().delay();
    EventStreamState state(std::move(start.app), std::move(start.email), client, start.after, start.generation);
    // The generation is tested before every connection (at the start and
    // after every wait) and on every data chunk, nowhere else.
    while (state.is_current()) {
        if (co_await connect_once(state, client->http_client, server_origin) == Next::End)
            co_return;
        co_await delay.wait(state.take_delay());
    }
}

}
