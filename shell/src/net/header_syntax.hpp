// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace quorvale::net {

// True for a method or header name made of HTTP token characters only.
bool is_http_token(std::string_view text);

// True for a header value that holds no control byte other than TAB (bytes
// 0x80 and above pass unchanged).
bool is_header_value(std::string_view text);

}
