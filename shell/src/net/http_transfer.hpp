// SPDX-License-Identifier: MIT
#pragma once

#include "net/curl_easy.hpp"
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string_view>

namespace quorvale::net {

// What every call of one client has in common.
struct TransferSettings {
    CURLSH* share;
    std::string_view root_certificates;
    std::chrono::milliseconds connect_timeout;
};

// Runs one call on a handle of the client's pool: configures the handle
// afresh, sends the request and hands the answer to the handler as it
// arrives. Gives the final status.
HttpResult<std::uint16_t> perform_transfer(
    CurlEasy& easy, TransferSettings const& settings, HttpRequest const& request, StreamHandler const& handler);

}
