// SPDX-License-Identifier: MIT
#pragma once

#include "net/http_client.hpp"

#include <string_view>

namespace quorvale::net {

// Checks that PEM text holds at least one certificate and nothing that does
// not parse, so that a broken carried bundle stops the program at start
// rather than failing every later call.
HttpResult<void> check_root_certificates(std::string_view pem);

}
