// SPDX-License-Identifier: MIT
#include "session/token/device_token_answer.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quorvale::session {

// Extracts the device token from a JSON answer without checking its format.
std::optional<SecretString> device_token_in(std::string_view answer)
{
    // With exceptions off, malformed JSON gives a discarded value, which is_object() rejects.
    auto parsed = nlohmann::json::parse(answer, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    auto const device = parsed.find("device");
    if (device == parsed.end() || !device->is_string())
        return std::nullopt;
    auto& token = device->get_ref<std::string&>();
    // Wipes the string inside the parsed tree itself, after the return value is built.
    WipeOnExit wipe_token(token);
    return SecretString(token);
}

}
