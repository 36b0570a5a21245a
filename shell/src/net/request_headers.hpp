// SPDX-License-Identifier: MIT
#pragma once

#include "net/curl_header_list.hpp"
#include "net/http_client.hpp"

#include <string_view>

namespace quorvale::net {

// True for a method or header name made of HTTP token characters only.
bool is_http_token(std::string_view text);

// True for a header value that holds no control byte other than TAB (bytes
// 0x80 and above pass unchanged).
bool is_header_value(std::string_view text);

// The header lines that a request sends, checked so that nothing a caller
// passes can split the request, plus the lines that keep libcurl from adding
// headers of its own (Expect, a form Content-Type).
HttpResult<CurlHeaderList> request_header_list(HttpRequest const& request);

}
