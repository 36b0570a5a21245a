// SPDX-License-Identifier: MIT
#include "events/stream_buffer.hpp"

namespace quorvale::events {

bool StreamBuffer::append(std::string_view chunk)
{
    if (chunk.size() > STREAM_BUFFER_LIMIT - size()) {
        m_bytes.clear();
        m_start = 0;
        m_scanned = 0;
        return false;
    }
    // Taken blocks leave the front only here, once per chunk, so a chunk of
    // many small blocks moves the rest of the buffer once.
    m_bytes.erase(0, m_start);
    m_start = 0;
    m_bytes.append(chunk);
    return true;
}

std::optional<std::string> StreamBuffer::take_block()
{
    // The search resumes one byte before where the last one stopped, so a
    // pair split across two chunks is found and no byte is scanned twice.
    auto const from = m_start + (m_scanned > 0 ? m_scanned - 1 : 0);
    auto const pair = m_bytes.find("\n\n", from);
    if (pair == std::string::npos) {
        m_scanned = size();
        return std::nullopt;
    }
    std::string block = m_bytes.substr(m_start, pair - m_start);
    m_start = pair + 2;
    m_scanned = 0;
    return block;
}

}
