// SPDX-License-Identifier: MIT
#include "session/sign_in/loopback_reply.hpp"

namespace quorvale::session {

// Joins headers and body into one string, so the caller needs a single write. Content-Length
// counts bytes, not characters: a body of "é" in UTF-8 gives 2.
std::string format_loopback_response(std::string_view body)
{
    std::string reply = "HTTP/1.1 200 OK\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\n"
                        "Cache-Control: no-store\r\n"
                        "Referrer-Policy: no-referrer\r\n"
                        "Connection: close\r\n"
                        "Content-Length: ";
    reply += std::to_string(body.size());
    reply += "\r\n\r\n";
    reply += body;
    return reply;
}

}
