// SPDX-License-Identifier: MIT
#include "events/event_stream.hpp"

#include "events/event_stream_state.hpp"
#include "net/http_client.hpp"

namespace quorvale::events {

namespace {

using Next = EventStreamState::Next;

// One connection, from the request to the end of its body.
Next connect_once(EventStreamState& state, net::HttpClient const& http, std::string_view server_origin)
{
    net::HttpRequest const request {
        .method = "GET",
        .url = state.url(server_origin),
        .timeout = STREAM_REQUEST_TIMEOUT,
    };
    bool answered = false;
    Next next = Next::Wait;
    (void)http.stream(request, {
        .on_head = [&](std::uint16_t status, auto const&) {
            answered = true;
            next = state.on_status(status);
            return next == Next::Read;
        },
        .on_chunk = [&](std::string_view chunk) {
            next = state.on_chunk(chunk);
            return next == Next::Read;
        },
    });
    if (!answered)
        return state.on_no_answer();
    // The body ended or failed while it was still being read.
    if (next == Next::Read)
        return state.on_body_end();
    return next;
}

}

void run_event_stream(EventStreamStart start, std::string_view server_origin, StreamWait const& wait)
{
    auto const client = start.client;
    EventStreamState state(std::move(start.app), std::move(start.email), client, start.after, start.generation);
    // The generation is tested before every connection (at the start and
    // after every wait) and on every data chunk, nowhere else.
    while (state.is_current()) {
        if (connect_once(state, client->http_client, server_origin) == Next::End)
            return;
        wait(state.take_delay());
    }
}

}
