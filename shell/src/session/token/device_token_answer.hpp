// SPDX-License-Identifier: MIT
#pragma once

#include "session/secret_buffer.hpp"

#include <optional>
#include <string_view>

namespace quorvale::session {

// The device token that an answer of the sign-in exchange or the refresh
// carries: the member `device` of a JSON object, when it is a string, taken
// as received. None for any other body.
std::optional<SecretString> device_token_in(std::string_view answer);

}
