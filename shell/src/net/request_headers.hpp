// SPDX-License-Identifier: MIT
#pragma once

#include "net/curl_header_list.hpp"
#include "net/header_syntax.hpp"
#include "net/http_client.hpp"

#include <string_view>

namespace quorvale::net {

// The header lines that a request sends, checked so that nothing a caller
// passes can split the request, plus the lines that keep libcurl from adding
// headers of its own (Expect, a form Content-Type).
Result<CurlHeaderList> request_header_list(HttpRequest const& request);

}
