// SPDX-License-Identifier: MIT
#include "events/event_stream_state.hpp"

#include "events/chat_event.hpp"
#include "events/event_block.hpp"
#include "events/packet_notifications.hpp"

#include <variant>

namespace quorvale::events {

EventStreamState::EventStreamState(AppHandle app, std::string email, std::shared_ptr<Client> client, std::uint64_t after, std::uint64_t generation)
    : m_app(std::move(app))
    , m_email(std::move(email))
    , m_client(std::move(client))
    , m_cursor(after)
    , m_generation(generation)
{
}

bool EventStreamState::is_current() const
{
    // Equality is enough: each new subscription adds one to the shared counter, so a retired
    // task's number no longer matches.
    return m_client->stream_generation.load() == m_generation;
}

std::string EventStreamState::url(std::string_view server_origin) const
{
    std::string url(server_origin);
    url += STREAM_PATH;
    // The cursor of the last accepted packet, or the subscription's start value before any: after
    // a packet with cursor 41, the next connection asks for "after=41".
    url += std::to_string(m_cursor);
    return url;
}

EventStreamState::Next EventStreamState::on_no_answer()
{
    emit_chat_event(m_app, offline_payload());
    return Next::Wait;
}

EventStreamState::Next EventStreamState::on_status(std::uint16_t status)
{
    if (status == 401) {
        emit_chat_event(m_app, expired_payload());
        return Next::End;
    }
    // A good status alone does not reset the delay; only an accepted packet does, so a server that
    // answers but sends nothing usable still sees growing waits.
    if (status >= 200 && status <= 299)
        return Next::Read;
    emit_chat_event(m_app, offline_payload());
    return Next::Wait;
}

EventStreamState::Next EventStreamState::on_chunk(std::string_view chunk)
{
    if (!is_current()) {
        m_buffer = {};
        return Next::End;
    }
    // On overflow the buffer has already emptied itself and the cursor has not moved, so the
    // reconnect asks again from the last accepted packet. No offline event is emitted.
    if (!m_buffer.append(chunk))
        return Next::Wait;
    // All blocks of one chunk are handled, without a generation test
    // between them.
    while (auto block = m_buffer.take_block()) {
        if (on_block(*block) == Next::End) {
            m_buffer = {};
            return Next::End;
        }
    }
    return Next::Read;
}

EventStreamState::Next EventStreamState::on_body_end()
{
    // An unfinished block must not be joined to the first bytes of the next connection.
    m_buffer = {};
    return Next::Wait;
}

std::chrono::seconds EventStreamState::take_delay()
{
    // Read before doubling: the first call returns 1 s and leaves 2 s for the next.
    auto const delay = m_delay.current();
    m_delay.after_wait();
    return delay;
}

EventStreamState::Next EventStreamState::on_block(std::string_view bytes)
{
    auto block = read_block(bytes);
    if (std::holds_alternative<block::Expired>(block)) {
        emit_chat_event(m_app, expired_payload());
        return Next::End;
    }
    auto* packet = std::get_if<block::Packet>(&block);
    if (!packet)
        return Next::Read;
    // Every notification of a packet starts before the packet reaches the
    // page, each tested against the cursor as it stood before the packet.
    start_notifications(m_app, *m_client, m_email, packet->value, m_cursor);
    // Moved only after the notifications: with the cursor at 7 and a packet of events 8 and 9
    // carrying cursor 9, moving it first would make both look old.
    m_cursor = packet->cursor;
    m_delay.reset();
    emit_chat_event(m_app, packet->value);
    return Next::Read;
}

}
