// SPDX-License-Identifier: MIT
#include "session/resume.hpp"

#include "core/server_call.hpp"
#include "net/http_client.hpp"
#include "session/secret_buffer.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvale::session {

namespace {

SecretString refresh_body(SecretString const& token)
{
    // The token passed the 64-hex test on read, so it needs no JSON escaping.
    constexpr std::string_view head = "{\"token\":\"";
    constexpr std::string_view tail = "\"}";
    SecretString body;
    body.reserve(head.size() + token.size() + tail.size());
    body.append(head);
    body.append(token.view());
    body.append(tail);
    return body;
}

bool is_success(std::uint16_t status)
{
    return status >= 200 && status <= 299;
}

// The new token of a refresh answer, if it carries one as a JSON string.
void store_rotated_token(std::string& answer, DeviceTokenStore const& tokens)
{
    auto parsed = nlohmann::json::parse(answer, nullptr, false);
    if (!parsed.is_object())
        return;
    auto const device = parsed.find("device");
    if (device == parsed.end() || !device->is_string())
        return;
    auto& token = device->get_ref<std::string&>();
    WipeOnExit wipe_token(token);
    tokens.store(token);
}

}

bool resume(Client& client, DeviceTokenStore const& tokens, std::string_view server_origin)
{
    auto const token = tokens.read();
    if (!token)
        return false;

    net::HttpRequest http {
        .method = "POST",
        .url = std::string(server_origin) + std::string(REFRESH_PATH),
        .headers = {
            { "Origin", std::string(server_origin) },
            { "Content-Type", "application/json" },
        },
        .body = refresh_body(*token).release(),
        .timeout = SERVER_CALL_TIMEOUT,
    };
    WipeOnExit wipe_request(*http.body);

    std::optional<std::uint16_t> status;
    std::string answer;
    WipeOnExit wipe_answer(answer);
    net::StreamHandler handler {
        // Only a success has a body worth reading; any other answer ends the
        // transfer at its head.
        .on_head = [&](std::uint16_t code, std::vector<net::HttpHeader> const&) {
            status = code;
            return is_success(code);
        },
        .on_chunk = [&](std::string_view chunk) {
            answer.append(chunk);
            return true;
        },
        .keep_going = [] { return true; },
    };
    auto const finished = client.http_client.stream(http, handler);

    if (!status)
        return false;
    if (*status == 401) {
        tokens.remove();
        return false;
    }
    if (!is_success(*status))
        return false;
    // A body that could not be read in full still renews the session.
    if (finished)
        store_rotated_token(answer, tokens);
    return true;
}

}
