// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::events {

// The most one connection's receive buffer may hold once a chunk is in.
inline constexpr std::size_t STREAM_BUFFER_LIMIT = 256000;

// The raw bytes of one event stream connection, cut into blocks. A block
// ends at the first pair of adjacent line feeds; nothing else separates
// blocks (CR LF CR LF holds no such pair).
class StreamBuffer {
public:
    // Adds a chunk. False when the buffer would then hold more than
    // STREAM_BUFFER_LIMIT bytes: the buffer is emptied and the connection
    // must go, blocks the chunk completed included.
    [[nodiscard]] bool append(std::string_view chunk);

    // Removes the next complete block and its separator from the front;
    // none while no separator has arrived.
    std::optional<std::string> take_block();

    // Bytes held that belong to no taken block.
    std::size_t size() const { return m_bytes.size() - m_start; }

private:
    std::string m_bytes;
    std::size_t m_start { 0 };     // first byte not yet taken
    std::size_t m_scanned { 0 };   // bytes from m_start known to hold no separator
};

}
