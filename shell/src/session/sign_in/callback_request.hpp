// SPDX-License-Identifier: MIT
#pragma once

#include "session/secret_buffer.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvale::session {

enum class CallbackVerdictKind {
    Refused,       // not the browser's return for this sign-in: closed silently
    MissingCode,   // the right state, but no usable code
    Accepted,
};

struct CallbackVerdict {
    CallbackVerdictKind kind { CallbackVerdictKind::Refused };
    // MissingCode: the method and the path without its query, for the log.
    std::string request;
    // Accepted: the code exactly as decoded, letter case kept.
    SecretString code;
};

// Judges the bytes that one read of a loopback connection delivered: only
// the request line is looked at. It must be a GET of "/callback?…" whose
// query (read as a form) has, by its last pair of each name, a `state` equal
// to `expected_state` and a `code` of 64 hexadecimal digits. `port` is the
// listener's, used to parse the target as a URL the browser would send.
CallbackVerdict judge_callback_request(std::string_view bytes, std::uint16_t port, std::string_view expected_state);

}
