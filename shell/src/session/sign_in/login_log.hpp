// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string_view>

namespace quorvale::session {

// Receives one line of the sign-in's log, without its "[login] " prefix and
// line feed. The lines say what happened, never a secret of the attempt (the
// verifier, state, challenge, code, hand-off URL or device token).
using LoginLog = std::function<void(std::string_view line)>;

// Writes "[login] " + line + "\n" to standard error in one locked write, so
// lines of different tasks never mix.
void log_to_stderr(std::string_view line);

}
