// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "core/client.hpp"
#include "events/reconnect_delay.hpp"
#include "events/stream_buffer.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvale::events {

// Overall limit of one stream connection, from sending the request until
// its body ends.
inline constexpr std::chrono::seconds STREAM_REQUEST_TIMEOUT { 80 };
inline constexpr std::string_view STREAM_PATH = "/api/events/stream?after=";

// What one event stream task knows between its steps: the cursor, the
// reconnect delay and the current connection's buffer. The task's loop
// drives it through each connection; every emit happens here.
class EventStreamState {
public:
    EventStreamState(AppHandle app, std::string email, std::shared_ptr<Client> client, std::uint64_t after, std::uint64_t generation);

    enum class Next {
        Read,   // go on reading this answer's body
        Wait,   // drop the connection, wait the delay, then reconnect
        End,    // the task is over
    };

    // The generation test: false once a newer subscription (or a signed-out
    // session) has retired this task.
    bool is_current() const;

    // The stream request's URL for the next connection.
    std::string url(std::string_view server_origin) const;

    // The attempt failed before an answer's head arrived.
    Next on_no_answer();
    // The answer's head: 401 ends the task, 2xx is read, anything else is
    // a failed attempt.
    Next on_status(std::uint16_t status);
    // One data chunk of the body: tested against the generation, buffered,
    // and every complete block in it processed.
    Next on_chunk(std::string_view chunk);
    // The body ended or failed; nothing is emitted.
    Next on_body_end();

    // The wait before the next connection; the one after it doubles.
    std::chrono::seconds take_delay();

    std::uint64_t cursor() const { return m_cursor; }

private:
    Next on_block(std::string_view bytes);

    AppHandle m_app;
    std::string m_email;
    std::shared_ptr<Client> m_client;
    std::uint64_t m_cursor;
    std::uint64_t m_generation;
    ReconnectDelay m_delay;
    StreamBuffer m_buffer;
};

}
