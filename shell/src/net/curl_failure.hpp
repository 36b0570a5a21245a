// SPDX-License-Identifier: MIT
#pragma once

#include "net/http_client.hpp"

#include <curl/curl.h>

#include <string_view>

namespace quorvale::net {

// What a call knew when libcurl gave up, needed to name the failure.
struct FailureContext {
    bool connected { false };          // the request was about to be sent
    bool stopped_by_caller { false };  // a handler of the caller said stop
    bool call_limit_first { false };   // the call's own limit is the shorter one
};

// Maps a libcurl result to the client's failure kinds (see HttpClient).
Error curl_failure(CURLcode code, FailureContext context, std::string_view detail);

}
