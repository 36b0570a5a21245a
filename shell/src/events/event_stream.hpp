// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "core/client.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace quorvale::events {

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
// reconnect after each failure with a growing delay (the runtime's wait).
// Ends when a newer subscription or a signed-out session retires it, or
// when the server says the session expired. Its connection, chunks and
// waits hold no thread.
asio::awaitable<void> run_event_stream(EventStreamStart start, std::string server_origin);

}
