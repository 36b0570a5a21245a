// SPDX-License-Identifier: MIT
#include "session/proxy/request_proxy.hpp"

#include "core/server_call.hpp"
#include "net/ascii.hpp"
#include "net/header_syntax.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"
#include "platform/text/utf8.hpp"
#include "session/proxy/api_path.hpp"
#include "session/proxy/api_response.hpp"

#include <algorithm>
#include <cstdint>

namespace quorvale::session {

namespace {

std::optional<std::string> clean_etag(std::vector<net::HttpHeader> const& headers)
{
    auto const found = std::ranges::find_if(headers, [](auto const& h) { return net::equals_ignoring_ascii_case(h.name, "ETag"); });
    if (found == headers.end() || !is_clean_etag(found->value))
        return std::nullopt;
    return found->value;
}

}

Result<net::Url> api_destination(std::string_view server_origin, std::string_view path)
{
    if (!is_allowed_api_path(path))
        return refuse(INVALID_API_PATH);
    // The URL is parsed as a browser would, then checked again: escaped dot
    // segments or dropped tabs can still walk a path out of /api/.
    auto url = net::parse_url(std::string(server_origin) + std::string(path));
    if (!url)
        return refuse(GENERIC_FAILURE);
    if (url->origin() != server_origin || !is_api_destination(*url))
        return refuse(INVALID_DESTINATION);
    return std::move(*url);
}

namespace {

asio::awaitable<CommandOutcome> proxy_call(Client& client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin, ApiRequest call,
    std::chrono::milliseconds time_limit)
{
    auto const url = api_destination(server_origin, call.path);
    if (!url)
        co_return std::unexpected(url.error());

    if (!is_allowed_method(call.method))
        co_return refuse(INVALID_REQUEST);
    if (call.body && call.body->size() > MAX_REQUEST_BODY_LENGTH)
        co_return refuse(INVALID_REQUEST);

    // libcurl would send a line break inside a header value; refuse it here,
    // before a connection exists.
    auto const if_none_match = forwarded_if_none_match(call.headers);
    if (if_none_match && !net::is_header_value(*if_none_match))
        co_return refuse(GENERIC_FAILURE);

    bool const is_logout = call.path == LOGOUT_PATH;
    net::HttpRequest http {
        .method = call.method,
        .url = url->href(),
        .headers = { { "Origin", server_origin } },
        .timeout = time_limit,
    };
    std::optional<net::AsyncMutex::Guard> token_held;
    if (is_logout) {
        // Asked for before the sign-out, the start-up resume no longer says
        // what a resume would answer now.
        client.startup_resume.withdraw();
        token_held.emplace(co_await client.device_token_lock.lock());
        http.headers.push_back({ "Content-Type", "application/json" });
        auto read = [&] { return tokens.read(); };
        auto token = co_await runtime.run_blocking(read);
        http.body = logout_device_body(token).release();
    } else if (call.body) {
        http.headers.push_back({ "Content-Type", "application/json" });
        http.body = *call.body;
    }
    if (if_none_match)
        http.headers.push_back({ "If-None-Match", *if_none_match });

    ApiResponse answer;
    bool answered = false;
    bool signed_out = false;
    net::StreamHandler handler {
        .on_head = [&](std::uint16_t status, std::vector<net::HttpHeader> const& headers) {
            answered = true;
            answer.status = status;
            // The session effects come before the body: a sign-out whose body
            // then fails has still ended the session here.
            if (status == 401) {
                client.end_session();
            } else if (is_logout && status == 200) {
                client.end_session();
                signed_out = true;
            }
            answer.etag = clean_etag(headers);
            return true;
        },
        .on_chunk = [&](std::string_view chunk) {
            answer.body.append(chunk);
            return true;
        },
    };
    auto const sent = co_await client.http_client.stream(http, std::move(handler));
    if (is_logout && http.body)
        wipe(*http.body);
    // The credential store blocks, so it is not called from inside the
    // answer's handling; the token lock is still held here.
    if (signed_out) {
        auto remove = [&] { tokens.remove(); };
        co_await runtime.run_blocking(remove);
    }
    token_held.reset();
    if (!sent || !answered)
        co_return refuse(GENERIC_FAILURE);

    // Each maximal ill-formed subsequence becomes one U+FFFD, as a browser
    // decodes a body; a declared charset is ignored.
    platform::text::make_valid_utf8(answer.body);
    co_return std::move(answer).to_json();
}

}

asio::awaitable<CommandOutcome> request(Client& client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin, ApiRequest call,
    std::chrono::milliseconds time_limit)
{
    // Named values go on to the coroutine, never temporaries (see run_blocking).
    return proxy_call(client, runtime, std::move(tokens), std::move(server_origin), std::move(call), time_limit);
}

}
