// SPDX-License-Identifier: MIT
#pragma once

#include "net/http_client.hpp"

#include <string_view>
#include <vector>

namespace quorvale::net {

enum class HeadLine {
    Status, // a status line: any headers before it belonged to an interim answer
    End,    // the blank line that ends the head
    Field,  // a header line, kept, folded onto the one before or dropped
};

// Reads one line of a response head, its line break included, into
// `headers`: a status line clears them, a header line adds one (its value
// without surrounding blanks), an obsolete folded line continues the last
// value, and a line without a name is dropped. Blanks are spaces and tabs:
// any other byte, a CR included, stays in the value. The head ends where
// libcurl ends it, at a line that begins with CR or LF; a line of blanks is
// a folded line that adds nothing.
HeadLine read_head_line(std::string_view line, std::vector<HttpHeader>& headers);

}
