// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <chrono>

namespace quorvale::events {

inline constexpr std::chrono::seconds STREAM_FIRST_DELAY { 1 };
inline constexpr std::chrono::seconds STREAM_MAX_BACKOFF { 30 };

// The wait before the event stream reconnects: 1 s at first, doubled after
// every wait up to 30 s, and back to 1 s after every accepted packet, so an
// unreachable server sees 1, 2, 4, 8, 16, 30, 30, ... seconds between tries.
class ReconnectDelay {
public:
    std::chrono::seconds current() const { return m_delay; }
    void after_wait() { m_delay = std::min(m_delay * 2, STREAM_MAX_BACKOFF); }
    void reset() { m_delay = STREAM_FIRST_DELAY; }

private:
    std::chrono::seconds m_delay { STREAM_FIRST_DELAY };
};

}
