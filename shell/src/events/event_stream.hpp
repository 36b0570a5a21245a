// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "core/client.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvale::events {

// How the stream task waits between connections: the program sleeps,
// tests put in a clock of their own.
using StreamWait = std::function<void(std::chrono::seconds)>;

// What a subscription hands its stream task; all of it is owned by the task.
struct EventStreamStart {
    AppHandle app;
    std::string email;               // the signed-in account, compared with each event's actor
    std::shared_ptr<Client> client;
    std::uint64_t after;             // the first cursor
    std::uint64_t generation;        // the task lives while stream_generation equals this
};

// The live event stream: one connection at a time to the chat server's
// event stream, every accepted packet to the pages as "chat-event", the
// new-message notifications started before their packet is emitted, and a
// reconnect after each failure with a growing delay. Ends when a newer
// subscription or a signed-out session retires it, or when the server says
// the session expired.
void run_event_stream(EventStreamStart start, std::string_view server_origin, StreamWait const& wait);

}
