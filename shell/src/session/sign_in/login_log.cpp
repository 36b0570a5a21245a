// SPDX-License-Identifier: MIT
#include "session/sign_in/login_log.hpp"

#include <cstdio>
#include <string>

namespace quorvale::session {

// Builds the whole line before taking the stream's lock, which stdio lets the same thread take
// again inside fwrite.
void log_to_stderr(std::string_view line)
{
    std::string text = "[login] ";
    text += line;
    text += '\n';
    flockfile(stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    funlockfile(stderr);
}

}
